/*
 * Tests BzUpdateHelper, which opens a patch archive and returns its sections one at a time until
 * the stream ends or an error stops it. An archive is a 12-byte header (magic, version and a
 * reserved word) followed by a bzip2 stream. Archives are built in memory by the patch_testing
 * fixtures, or from hand-made heads via RawHead when lengths must disagree with the bytes that
 * follow. ReadAll gathers one full pass into a Reading. The tests keep three outcomes apart: a
 * clean end (AtEnd true, empty error text), a failure whose fixed error text later calls keep, and
 * sections over the size limit, which are reported as out of memory.
 */
#include "patch/bz_update_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "base/byte_io.h"
#include "base/test_support/temp_dir.h"

namespace {

using patch::ArchiveMagic;
using patch::BzUpdateHelper;
using patch::MemoryByteSource;
using patch::SectionTag;
using patch_testing::Archive;
using patch_testing::ArchiveOfBody;
using patch_testing::Body;
using patch_testing::kVersion;
using patch_testing::NoisyBytes;
using patch_testing::Section;

// Open puts this name into the error texts checked below.
const char kName[] = "patch1.2.10.zr";

// Everything one pass over an archive gives.
struct Reading {
  bool opened = false;
  std::vector<Section> sections;
  bool atEnd = false;
  std::string error;
};

// Each section's name and data are copied into std::string before the next read.
Reading ReadAll(const std::string& archive, std::uint64_t limit = patch::kDefaultSectionLimit) {
  Reading r;
  BzUpdateHelper helper;
  helper.SetSectionLimit(limit);
  r.opened = helper.Open(kVersion, kName, std::make_unique<MemoryByteSource>(archive));
  if (r.opened) {
    while (auto s = helper.ReadSection()) {
      r.sections.push_back(
          Section{s->tag, s->newLength, std::string(s->name), std::string(s->data)});
    }
  }
  r.atEnd = helper.AtEnd();
  r.error = helper.ErrorText();
  return r;
}

// Magic, version and a zero reserved word: 12 bytes with no stream after them.
std::string Header(std::uint32_t magic, std::uint32_t version) {
  base::ByteWriter w;
  w.U32(magic).U32(version).U32(0);
  return w.Take();
}

// A section head with lengths chosen freely (they need not match what follows).
std::string RawHead(std::uint32_t nameLength, std::string_view name, std::uint32_t dataLength) {
  // Fields in order: tag (always ADDF), newLength 0, nameLength, the name bytes as given, then
  // dataLength. That is 16 bytes plus the name.
  base::ByteWriter w;
  w.U32(static_cast<std::uint32_t>(SectionTag::kAddf)).U32(0).U32(nameLength).Bytes(name);
  w.U32(dataLength);
  return w.Take();
}

bool SameSections(const std::vector<Section>& a, const std::vector<Section>& b) {
  // Compares tag, newLength, name and data pairwise, in order.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].tag != b[i].tag || a[i].newLength != b[i].newLength || a[i].name != b[i].name ||
        a[i].data != b[i].data)
      return false;
  }
  return true;
}

TEST(BzUpdateHelperOpen, BadHeadersFailWithTheirTexts) {
  // Stripping the 12-byte header leaves a valid compressed stream of an empty body, so each case
  // below can fail only on its header.
  const std::string body = ArchiveOfBody("").substr(12);
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  // An empty file and an 11-byte file are both short of the 12-byte header. A reversed magic, or a
  // version differing in its low 16 bits or its top byte, is refused with its own text.
  const Case cases[] = {
      {"empty file", "", "读取 patch1.2.10.zr 文件头信息失败"},
      {"11 bytes", Header(0x58315544, kVersion).substr(0, 11),
       "读取 patch1.2.10.zr 文件头信息失败"},
      {"unknown magic", Header(0x58325544, kVersion) + body, "patch1.2.10.zr 不是合法的更新文件"},
      {"magic bytes reversed", Header(0x44553158, kVersion) + body,
       "patch1.2.10.zr 不是合法的更新文件"},
      {"version differs in the low 16 bits", Header(0x58315544, kVersion + 1) + body,
       "patch1.2.10.zr 版本号不正确!"},
      {"version differs in the top byte", Header(0x5831425A, kVersion | 0x80000000u) + body,
       "patch1.2.10.zr 版本号不正确!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BzUpdateHelper helper;
    EXPECT_FALSE(helper.Open(kVersion, kName, std::make_unique<MemoryByteSource>(c.bytes)));
    EXPECT_EQ(helper.ErrorText(), c.error);
    // A failed open leaves nothing to read.
    EXPECT_FALSE(helper.ReadSection().has_value());
    EXPECT_FALSE(helper.AtEnd());
  }
}

TEST(BzUpdateHelperOpen, MissingFileSaysToCloseTheGame) {
  testing_support::TempDir dir;
  BzUpdateHelper helper;
  // A path that does not exist gets the text asking the user to make sure the game is not running.
  EXPECT_FALSE(helper.Open(kVersion, kName, dir / "download/patch1.2.10.zr"));
  EXPECT_EQ(helper.ErrorText(),
            "打开更新数据文件[patch1.2.10.zr]失败!\n请确认更新时游戏不在运行。");
}

TEST(BzUpdateHelperOpen, BothMagicsReadTheSameFromAFile) {
  testing_support::TempDir dir;
  const std::vector<Section> sections = {
      {SectionTag::kAddf, 0, "bin/new/tool.dll", "MZ\x90"},
      {SectionTag::kModi, 100, "data/a.wdf", std::string("\x0a\0\0\0\x02\0\0\0xy", 10)},
  };
  // Both magics must give back the same sections. Header() returns the three header words as
  // written, including the reserved 0xDEADBEEF.
  for (auto magic : {ArchiveMagic::kDu1x, ArchiveMagic::kZb1x}) {
    SCOPED_TRACE(static_cast<std::uint32_t>(magic));
    dir.Write("patch.zr", Archive(sections, {.magic = magic, .reserved = 0xDEADBEEF}));
    BzUpdateHelper helper;
    ASSERT_TRUE(helper.Open(kVersion, kName, dir / "patch.zr")) << helper.ErrorText();
    EXPECT_EQ(helper.Header()[0], static_cast<std::uint32_t>(magic));
    EXPECT_EQ(helper.Header()[1], kVersion);
    EXPECT_EQ(helper.Header()[2], 0xDEADBEEFu);
    std::vector<Section> read;
    while (auto s = helper.ReadSection())
      read.push_back(Section{s->tag, s->newLength, std::string(s->name), std::string(s->data)});
    EXPECT_TRUE(SameSections(read, sections));
    EXPECT_TRUE(helper.AtEnd());
    EXPECT_EQ(helper.ErrorText(), "");
  }
}

TEST(BzUpdateHelperRead, EmptyStreamEndsAtOnce) {
  const std::string archive = ArchiveOfBody("");
  BzUpdateHelper helper;
  ASSERT_TRUE(helper.Open(kVersion, kName, std::make_unique<MemoryByteSource>(archive)));
  // An empty body ends the archive on the first read, and later reads stay at the end with no
  // error.
  EXPECT_FALSE(helper.ReadSection().has_value());
  EXPECT_TRUE(helper.AtEnd());
  EXPECT_EQ(helper.ErrorText(), "");
  EXPECT_FALSE(helper.ReadSection().has_value());
  EXPECT_TRUE(helper.AtEnd());
}

TEST(BzUpdateHelperRead, HeaderWithoutAnyStreamIsAnError) {
  // With no compressed stream at all, the first head read fails, unlike the empty stream above.
  const auto r = ReadAll(Header(0x58315544, kVersion));
  ASSERT_TRUE(r.opened);
  EXPECT_FALSE(r.atEnd);
  EXPECT_EQ(r.error, "读取UpdateSec头出错");
}

TEST(BzUpdateHelperRead, SectionsComeBackExactly) {
  const std::string gbkName = "data/\xBF\xCD\xBB\xA7\xB6\xCB.txt";  // data/客户端.txt
  const std::vector<Section> sections = {
      {SectionTag::kAddf, 0, "update.ini.bak", "[Setting]\r\nVersion=1.2.9\r\n"},
      {SectionTag::kAddf, 0, "empty.txt", ""},
      {SectionTag::kModi, 7, gbkName, std::string("\0\0\0\0\x01\0\0\0Z", 9)},
      {static_cast<SectionTag>(0x12345678), 42, "odd.bin", "tag kept as read"},
      // Data that looks like a section head must stay data.
      {SectionTag::kAddf, 0, "nested", Body({{SectionTag::kAddf, 0, "inner", "x"}})},
      {SectionTag::kAddf, 0, "big.dat", NoisyBytes(300 * 1024)},
      {SectionTag::kAddf, 0, "", "nameless"},
  };
  // The cases include empty data, a GBK name, an arbitrary tag value, data that is itself an
  // encoded section, 300 KiB of noise and an empty name. Each must come back byte for byte.
  const auto r = ReadAll(Archive(sections));
  EXPECT_TRUE(SameSections(r.sections, sections));
  EXPECT_TRUE(r.atEnd);
  EXPECT_EQ(r.error, "");
}

TEST(BzUpdateHelperRead, NameFieldWithGbkConvertsAtTheEdge) {
  const std::string archive =
      Archive({{SectionTag::kAddf, 0, "data/\xBF\xCD\xBB\xA7\xB6\xCB.txt", "x"}});
  BzUpdateHelper helper;
  ASSERT_TRUE(helper.Open(kVersion, kName, std::make_unique<MemoryByteSource>(archive)));
  const auto s = helper.ReadSection();
  ASSERT_TRUE(s.has_value());
  // 16 counts "data/" (5 bytes), the six GBK bytes, ".txt" (4) and the terminating zero. The name
  // field stays GBK, and only NameUtf8 converts it.
  EXPECT_EQ(s->nameLength, 16u);
  EXPECT_EQ(s->NameUtf8(), "data/客户端.txt");
}

TEST(BzUpdateHelperRead, LastSectionWithoutDataEndsTheArchiveCleanly) {
  // The stream ends with the data length field, so the end is met on the length read.
  const std::string archive =
      Archive({{SectionTag::kAddf, 0, "a.txt", "abc"}, {SectionTag::kAddf, 0, "del_list.txt", ""}});
  BzUpdateHelper helper;
  ASSERT_TRUE(helper.Open(kVersion, kName, std::make_unique<MemoryByteSource>(archive)));
  ASSERT_TRUE(helper.ReadSection().has_value());
  const auto last = helper.ReadSection();
  ASSERT_TRUE(last.has_value()) << helper.ErrorText();
  EXPECT_EQ(last->name, "del_list.txt");
  EXPECT_EQ(last->data, "");
  EXPECT_TRUE(helper.AtEnd());
  EXPECT_FALSE(helper.ReadSection().has_value());
  EXPECT_TRUE(helper.AtEnd());
  EXPECT_EQ(helper.ErrorText(), "");
}

TEST(BzUpdateHelperRead, NameIsCutAtItsFirstZeroAndNeverRunsPastItsField) {
  // The first name field is 5 bytes with a zero after "ab", and the next head starts after "cd".
  // The second field, "abc", has no zero, so its name must stop at 3 bytes rather than run into
  // the data length.
  const std::string body =
      RawHead(5, std::string("ab\0cd", 5), 2) + "xy" + RawHead(3, "abc", 3) + "123";
  const auto r = ReadAll(ArchiveOfBody(body));
  ASSERT_EQ(r.sections.size(), 2u) << r.error;
  EXPECT_EQ(r.sections[0].name, "ab");
  EXPECT_EQ(r.sections[0].data, "xy");
  EXPECT_EQ(r.sections[1].name, "abc");
  EXPECT_EQ(r.sections[1].data, "123");
  EXPECT_TRUE(r.atEnd);
}

TEST(BzUpdateHelperRead, BodyCutInsideASection) {
  // Complete bzip2 streams whose decompressed body stops early.
  const std::vector<Section> sections = {{SectionTag::kAddf, 0, "first.txt", "0123456789"},
                                         {SectionTag::kModi, 9, "second/name.txt", "abcdefgh"}};
  const std::string body = Body(sections);
  // second is 16 + 10 ("first.txt" plus its zero) + 10 data = 36. That makes secondName 48,
  // secondDataLength 64, and the whole body 76 bytes.
  const std::size_t second = Body({sections[0]}).size();
  const std::size_t secondName = second + 12;        // "second/name.txt\0" is 16 bytes
  const std::size_t secondDataLength = second + 28;  // after the name
  struct Case {
    const char* what;
    std::size_t cut;
    bool atEnd;
    std::string error;
  };
  // The cuts fall at 42, 52, 66, 68 and 73.
  const Case cases[] = {
      // A head read that meets the end of the stream ends the archive, whatever it delivered.
      {"inside the second section's first 13 bytes", second + 6, true, ""},
      {"inside the name", secondName + 4, false, "读取UpdateSec 长度出错"},
      {"inside the data length", secondDataLength + 2, false, "读取UpdateSec 长度出错"},
      {"before any data", secondDataLength + 4, false, "读取UpdateSec Data出错"},
      {"inside the data", body.size() - 3, false, "读取UpdateSec Data出错"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = ReadAll(ArchiveOfBody(body.substr(0, c.cut)));
    // In every case the first section is read whole before the cut.
    ASSERT_EQ(r.sections.size(), 1u);
    EXPECT_EQ(r.sections[0].data, "0123456789");
    EXPECT_EQ(r.atEnd, c.atEnd);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(BzUpdateHelperRead, FileCutInsideTheCompressedStream) {
  // Small bzip2 blocks, so that whole blocks arrive before the cut: the reader sees the body
  // stop inside a name or inside data, and then the stream end missing.
  const patch::PatchArchiveWriter::Options small{.blockSize100k = 1};
  struct Case {
    const char* what;
    std::vector<Section> sections;
    std::size_t sectionsBeforeCut;
    std::string error;
  };
  const Case cases[] = {
      {"inside data",
       {{SectionTag::kAddf, 0, "a", "first"}, {SectionTag::kAddf, 0, "b", NoisyBytes(400000)}},
       1,
       "读取UpdateSec Data出错"},
      {"inside a name",
       {{SectionTag::kAddf, 0, NoisyBytes(400000, 7), "x"}},
       0,
       "读取UpdateSec 长度出错"},
      {"inside the first block", {{SectionTag::kAddf, 0, "a", "first"}}, 0, "读取UpdateSec头出错"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = Archive(c.sections, small);
    const auto r = ReadAll(archive.substr(0, archive.size() / 2));
    EXPECT_EQ(r.sections.size(), c.sectionsBeforeCut);
    EXPECT_FALSE(r.atEnd);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(BzUpdateHelperRead, DamagedStreamIsAnErrorNotTheEnd) {
  std::string archive = Archive({{SectionTag::kAddf, 0, "a.txt", NoisyBytes(5000)}});
  // Flips one bit in the middle of the compressed bytes.
  archive[archive.size() / 2] ^= 0x10;
  const auto r = ReadAll(archive);
  EXPECT_TRUE(r.sections.empty());
  EXPECT_FALSE(r.atEnd);
  // Block CRCs are checked after the block's bytes went out, so the damage may first show as
  // a wild length.
  EXPECT_THAT(r.error, testing::AnyOf("读取UpdateSec头出错", "读取UpdateSec 长度出错",
                                      "读取UpdateSec Data出错", "内存不足, 读取UpdateSec 长度出错",
                                      "内存不足, 读取UpdateSec Data出错"));
}

TEST(BzUpdateHelperRead, BytesAfterTheStreamAreNotPartOfTheArchive) {
  const std::vector<Section> sections = {{SectionTag::kAddf, 0, "a.txt", "abc"}};
  // next is a second complete compressed stream of the same body. Reading stops at the end of the
  // first stream, so neither next nor the junk adds a section.
  const std::string next = ArchiveOfBody(Body(sections)).substr(12);
  const auto r = ReadAll(Archive(sections) + next + "trailing junk");
  EXPECT_TRUE(SameSections(r.sections, sections));
  EXPECT_TRUE(r.atEnd);
  EXPECT_EQ(r.error, "");
}

TEST(BzUpdateHelperRead, FailuresStay) {
  // The data length promises 10 bytes, but only the 5 of "short" follow.
  const std::string archive = ArchiveOfBody(RawHead(2, std::string("a\0", 2), 10) + "short");
  BzUpdateHelper helper;
  ASSERT_TRUE(helper.Open(kVersion, kName, std::make_unique<MemoryByteSource>(archive)));
  EXPECT_FALSE(helper.ReadSection().has_value());
  EXPECT_EQ(helper.ErrorText(), "读取UpdateSec Data出错");
  // The failed state stays: later reads give nothing, AtEnd remains false and the error text does
  // not change.
  EXPECT_FALSE(helper.ReadSection().has_value());
  EXPECT_FALSE(helper.AtEnd());
  EXPECT_EQ(helper.ErrorText(), "读取UpdateSec Data出错");
}

TEST(BzUpdateHelperLimit, SectionsAboveTheLimitFailAsOutOfMemory) {
  constexpr std::uint64_t kLimit = 1000;
  struct Case {
    const char* what;
    std::uint32_t nameLength;
    std::uint32_t dataLength;
    std::string error;
  };
  // 16 + L + D is the section's size.
  const Case cases[] = {
      {"exactly the limit", 100, 884, ""},
      {"data one byte over", 100, 885, "内存不足, 读取UpdateSec Data出错"},
      {"name one byte over", 985, 0, "内存不足, 读取UpdateSec 长度出错"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The encoder appends the terminating zero, so nameLength - 1 characters fill a
    // nameLength-byte field. 16 + 100 + 884 = 1000 fits, 885 makes 1001, and a 985-byte name makes
    // 1001, reported with the length text.
    const std::string name(c.nameLength - 1, 'n');
    const auto r =
        ReadAll(Archive({{SectionTag::kAddf, 0, name, std::string(c.dataLength, 'd')}}), kLimit);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.sections.size(), c.error.empty() ? 1u : 0u);
    // A section over the limit yields no section and no clean end.
    EXPECT_EQ(r.atEnd, c.error.empty());
  }
}

TEST(BzUpdateHelperLimit, LengthsNearFourGibNeverWrapOrAllocate) {
  struct Case {
    const char* what;
    std::string body;
    std::string error;
  };
  // 0xFFFFFFF0 + 16 is 0x100000000, which is 0 in 32 bits, yet it must still be refused.
  const Case cases[] = {
      {"name length 0xFFFFFFFF", RawHead(0xFFFFFFFFu, "abc", 1) + "x",
       "内存不足, 读取UpdateSec 长度出错"},
      {"name length that wraps to a small size", RawHead(0xFFFFFFF0u, "abc", 1) + "x",
       "内存不足, 读取UpdateSec 长度出错"},
      {"data length 0xFFFFFFFF", RawHead(2, std::string("a\0", 2), 0xFFFFFFFFu) + "x",
       "内存不足, 读取UpdateSec Data出错"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = ReadAll(ArchiveOfBody(c.body));
    EXPECT_TRUE(r.sections.empty());
    EXPECT_FALSE(r.atEnd);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(BzUpdateHelperLimit, PromisedBytesAreNotAllocatedBeforeTheyArrive) {
  // Just under the limit, but the stream holds 10 bytes of it.
  const std::string archive =
      ArchiveOfBody(RawHead(2, std::string("a\0", 2), 0x3FFFFF00u) + "0123456789");
  BzUpdateHelper helper;
  ASSERT_TRUE(helper.Open(kVersion, kName, std::make_unique<MemoryByteSource>(archive)));
  EXPECT_FALSE(helper.ReadSection().has_value());
  EXPECT_EQ(helper.ErrorText(), "读取UpdateSec Data出错");
  // A capacity under 1 MiB shows the buffer grew with the bytes that arrived, not to the promised
  // length.
  EXPECT_LT(helper.SectionBufferCapacity(), 1u << 20);
}

TEST(BzUpdateHelperLimit, BufferGrowsWithTheLargestSectionOnly) {
  const std::string archive = Archive(
      {{SectionTag::kAddf, 0, "big", NoisyBytes(3 << 20)}, {SectionTag::kAddf, 0, "small", "x"}});
  BzUpdateHelper helper;
  ASSERT_TRUE(helper.Open(kVersion, kName, std::make_unique<MemoryByteSource>(archive)));
  ASSERT_TRUE(helper.ReadSection().has_value());
  const std::size_t afterBig = helper.SectionBufferCapacity();
  // At least the 3 MiB that arrived.
  EXPECT_GE(afterBig, std::size_t{3} << 20);
  // Doubling steps: never more than twice what arrived.
  EXPECT_LT(afterBig, std::size_t{7} << 20);
  ASSERT_TRUE(helper.ReadSection().has_value());
  // The 1-byte section reuses the buffer, so capacity neither shrinks nor grows.
  EXPECT_EQ(helper.SectionBufferCapacity(), afterBig);
}

}  // namespace
