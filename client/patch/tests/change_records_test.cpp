/*
 * Tests that BuildChangeRecords turns the bytes that differ between an old and a new file into
 * records, each holding a skip and a run of new bytes. ApplyRecords from the fixtures rebuilds the
 * new content from the old content, the records and the new length, so each case checks both the
 * exact records and the round trip. ChooseFileChange is tested for picking the smaller of the
 * records (kModi) and the whole new content (kAddf). ChangeRecordReader is fed records whose
 * counts lie, and must stop without pointing past its data.
 */
#include "patch/change_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "base/byte_io.h"

namespace {

using patch::ChangeRecord;
using patch::ChangeRecordReader;
using patch::SectionTag;
using patch_testing::ApplyRecords;
using patch_testing::NoisyBytes;

struct Expected {
  std::uint32_t skip;
  std::string bytes;
};

// Reads every record until Next returns false, and fails the calling test if that stop came from
// malformed data rather than the clean end of the data.
std::vector<Expected> Records(std::string_view data) {
  std::vector<Expected> out;
  ChangeRecordReader reader(data);
  ChangeRecord r;
  while (reader.Next(r))
    out.push_back({r.skip, std::string(r.bytes)});
  EXPECT_FALSE(reader.Malformed());
  return out;
}

// In "two runs" the first record skips 10 equal bytes and writes "abc" at 10..12; the second skip
// counts from the end of that run, so 13 + 5 reaches 18 for "de". Growth past the old end joins
// the last run, as in "abcd" to "abXYZ" giving one record {2, "XYZ"}. Shrinking yields no records,
// because the length passed to ApplyRecords carries the cut.
TEST(ChangeRecords, OneRecordPerDifferingRun) {
  std::string hundred(100, '.');
  std::string changed = hundred;
  changed.replace(10, 3, "abc");
  changed.replace(18, 2, "de");
  struct Case {
    const char* what;
    std::string oldContent;
    std::string newContent;
    std::vector<Expected> records;
  };
  const Case cases[] = {
      {"two runs", hundred, changed, {{10, "abc"}, {5, "de"}}},
      {"identical", hundred, hundred, {}},
      {"changed first byte", "abc", "xbc", {{0, "x"}}},
      {"grown: the tail joins the last run", "abcd", "abXYZ", {{2, "XYZ"}}},
      {"grown with equal old part", "abc", "abcdef", {{3, "def"}}},
      {"shrunk: only the length changes", "abcdef", "abc", {}},
      {"from empty", "", "new", {{0, "new"}}},
      {"to empty", "old", "", {}},
      {"equal run of one byte still skipped", "aaaaa", "bab?b", {{0, "b"}, {1, "b?b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = patch::BuildChangeRecords(c.oldContent, c.newContent);
    const auto records = Records(data);
    ASSERT_EQ(records.size(), c.records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].skip, c.records[i].skip) << i;
      EXPECT_EQ(records[i].bytes, c.records[i].bytes) << i;
    }
    EXPECT_EQ(ApplyRecords(c.oldContent, data, static_cast<std::uint32_t>(c.newContent.size())),
              c.newContent);
  }
}

TEST(ChangeRecords, RandomEditsRoundTrip) {
  std::uint32_t seed = 99;
  // A fixed linear congruential sequence from seed 99, so every run builds the same 200 cases.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // Old content is up to 2999 bytes; the new content is resized to up to 3499 bytes, padding
    // growth with 'z', so growing, shrinking and equal lengths all occur.
    const std::string oldContent = NoisyBytes(next() % 3000, next());
    std::string newContent = oldContent;
    newContent.resize(next() % 3500, 'z');
    for (int edits = next() % 6; edits > 0 && !newContent.empty(); --edits)
      newContent[next() % newContent.size()] ^= static_cast<char>(1 + next() % 255);
    const std::string data = patch::BuildChangeRecords(oldContent, newContent);
    EXPECT_EQ(ApplyRecords(oldContent, data, static_cast<std::uint32_t>(newContent.size())),
              newContent);
  }
}

// Records win only when strictly smaller than the new content: a shrunk file has 0 record bytes
// against 3 and gets kModi, while an emptied file has 0 against 0 and falls back to kAddf.
TEST(ChangeRecords, ChooseTheSmallerForm) {
  struct Case {
    const char* what;
    std::string oldContent;
    std::string newContent;
    SectionTag tag;
  };
  const std::string big = NoisyBytes(1000);
  std::string oneByteChanged = big;
  oneByteChanged[500] ^= 1;
  const Case cases[] = {
      {"one byte of many", big, oneByteChanged, SectionTag::kModi},
      {"everything differs", big, NoisyBytes(1000, 2), SectionTag::kAddf},
      // 8 header bytes + 1 byte is not smaller than 9 bytes of content.
      {"records as large as the content", "abcdefghi", "Xbcdefghi", SectionTag::kAddf},
      {"records one byte smaller", "abcdefghij", "Xbcdefghij", SectionTag::kModi},
      {"shrunk file: no records at all", "abcdef", "abc", SectionTag::kModi},
      {"emptied file", "abc", "", SectionTag::kAddf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto change = patch::ChooseFileChange(c.oldContent, c.newContent);
    EXPECT_EQ(change.tag, c.tag);
    EXPECT_EQ(change.newLength, c.newContent.size());
    if (change.tag == SectionTag::kAddf) {
      EXPECT_EQ(change.data, c.newContent);
    } else {
      EXPECT_LT(change.data.size(), c.newContent.size());
      EXPECT_EQ(ApplyRecords(c.oldContent, change.data, change.newLength), c.newContent);
    }
  }
}

TEST(ChangeRecords, ReaderNeverLooksPastTheData) {
  // Writes a skip, a count and the given bytes, with the count free to disagree with the bytes
  // that follow.
  auto record = [](std::uint32_t skip, std::uint32_t count, std::string_view bytes) {
    base::ByteWriter w;
    w.U32(skip).U32(count).Bytes(bytes);
    return w.Take();
  };
  struct Case {
    const char* what;
    std::string data;
    std::size_t goodRecords;
  };
  const Case cases[] = {
      {"count past the end", record(0, 5, "abc"), 0},
      {"count of 0xFFFFFFFF", record(1, 0xFFFFFFFFu, "abc"), 0},
      {"half a header after a good record", record(0, 1, "a") + "\x01\x02\x03", 1},
      {"good record then one past the end", record(0, 1, "a") + record(2, 9, "12345678"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChangeRecordReader reader(c.data);
    ChangeRecord r;
    std::size_t good = 0;
    while (reader.Next(r)) {
      ++good;
      // Every record's bytes lie inside the data.
      EXPECT_GE(r.bytes.data(), c.data.data());
      EXPECT_LE(r.bytes.data() + r.bytes.size(), c.data.data() + c.data.size());
    }
    EXPECT_EQ(good, c.goodRecords);
    // Every case ends in bad data, so after the good records the reader must report it as
    // malformed rather than as a clean end.
    EXPECT_TRUE(reader.Malformed());
  }
}

}  // namespace
