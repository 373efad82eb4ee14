/*
 * Tests PatchArchiveWriter by checking its 12-byte header and decompressing the rest with libbz2's
 * one-shot call, then comparing it with the body the fixtures build from the same sections. Output
 * is drained with TakeOutput after each section, and Finish must follow to complete the stream.
 * After Finish, both AddSection and Finish fail and leave error text, while Output still holds a
 * complete archive.
 */
#include "patch/patch_archive_writer.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixtures.h"

namespace {

using patch::PatchArchiveWriter;
using patch::SectionTag;
using patch_testing::Body;
using patch_testing::kVersion;
using patch_testing::NoisyBytes;
using patch_testing::Section;

// The body of an archive, decompressed by libbz2's one-shot call rather than by our reader.
std::string Decompress(const std::string& archive, std::size_t expectedSize) {
  // One spare byte lets a body that is a byte too long come out whole and fail the comparison;
  // longer bodies fail with a status other than BZ_OK.
  std::string out(expectedSize + 1, '\0');
  unsigned int size = static_cast<unsigned int>(out.size());
  // Skips the 4-byte magic and the 8 header bytes that follow it.
  std::string in = archive.substr(12);
  const int status = BZ2_bzBuffToBuffDecompress(out.data(), &size, in.data(),
                                                static_cast<unsigned int>(in.size()), 0, 0);
  EXPECT_EQ(status, BZ_OK);
  out.resize(size);
  return out;
}

TEST(PatchArchiveWriter, SectionHeadLayout) {
  const std::string head = patch::EncodeSectionHead(SectionTag::kModi, 0x01020304, "ab", 7);
  // Tag letters are stored reversed, then 0x01020304 in little-endian order, a name length of 3
  // that counts the terminating zero, "ab\0", and 7 as a little-endian 32-bit value.
  EXPECT_EQ(head, std::string("IDOM\x04\x03\x02\x01\x03\0\0\0ab\0\x07\0\0\0", 19));
  EXPECT_EQ(patch::EncodeSectionHead(SectionTag::kAddf, 0, "", 0).substr(0, 4), "FDDA");
}

TEST(PatchArchiveWriter, HeaderAndBodyAreWhatWasAdded) {
  const std::vector<Section> sections = {
      {SectionTag::kAddf, 0, "a.txt", "hello"},
      {SectionTag::kModi, 3, "b.bin", ""},
      {SectionTag::kAddf, 0, "big.dat", NoisyBytes(250000)},
  };
  for (auto magic : {patch::ArchiveMagic::kDu1x, patch::ArchiveMagic::kZb1x}) {
    // With 100k blocks, the 250000 noisy bytes span more than one bzip2 block.
    PatchArchiveWriter writer(kVersion, {.magic = magic, .reserved = 5, .blockSize100k = 1});
    std::string archive;
    for (const auto& s : sections) {
      ASSERT_TRUE(writer.AddSection(s.tag, s.newLength, s.name, s.data));
      archive += writer.TakeOutput();  // drained as it grows, as a file writer would
    }
    ASSERT_TRUE(writer.Finish());
    archive += writer.TakeOutput();
    const std::string expectedMagic = magic == patch::ArchiveMagic::kDu1x ? "DU1X" : "ZB1X";
    EXPECT_EQ(archive.substr(0, 12),
              expectedMagic + std::string("\x0a\x00\x02\x01\x05\x00\x00\x00", 8));
    const std::string body = Body(sections);
    EXPECT_EQ(Decompress(archive, body.size()), body);
  }
}

TEST(PatchArchiveWriter, NothingAfterFinish) {
  PatchArchiveWriter writer(kVersion);
  ASSERT_TRUE(writer.Finish());
  EXPECT_FALSE(writer.AddSection(SectionTag::kAddf, 0, "late.txt", "x"));
  EXPECT_FALSE(writer.Finish());
  EXPECT_FALSE(writer.ErrorText().empty());
  // Finish with no sections still leaves a stream that decompresses to nothing.
  EXPECT_EQ(Decompress(writer.Output(), 0), "");
}

}  // namespace
