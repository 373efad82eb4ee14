/*
 * Checks base::Md5 against known digests, for whole input and for input fed one byte at a time. It
 * checks that Finish resets the state for the next digest, and that Md5OfFile gives the in-memory
 * digest for every block size tried and nullopt for a missing file.
 */
#include "base/md5.h"

#include <gtest/gtest.h>

#include <string>

#include "base/test_support/temp_dir.h"

namespace {

struct Vector {
  const char* input;
  const char* hex;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfcVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, RfcVectorsWholeAndStreamed) {
  for (const auto& v : kRfcVectors) {
    EXPECT_EQ(base::ToHex(base::Md5Of(v.input)), v.hex) << v.input;
    // The same bytes fed one at a time must give the same digest.
    base::Md5 md5;
    // The loop stops at the terminating NUL, so the empty vector feeds nothing and its digest
    // comes from Finish on an untouched state.
    for (const char* p = v.input; *p; ++p)
      md5.Update(p, 1);
    EXPECT_EQ(base::ToHex(md5.Finish()), v.hex) << v.input;
  }
}

TEST(Md5, FinishStartsAFreshDigest) {
  base::Md5 md5;
  md5.Update("abc");
  md5.Finish();
  md5.Update("a");
  EXPECT_EQ(base::ToHex(md5.Finish()), "0cc175b9c0f1b6a831c399e269772661");
}

TEST(Md5, FileInBlocksMatchesWholeDigest) {
  testing_support::TempDir dir;
  std::string content;
  for (int i = 0; i < 5000; ++i)
    content += static_cast<char>(i * 31 + 7);
  dir.Write("data.bin", content);
  // Block sizes around and across the file length, including the 1024 the relaunch check uses.
  for (std::size_t block : {1u, 64u, 1024u, 4999u, 5000u, 5001u, 65536u}) {
    auto digest = base::Md5OfFile(dir / "data.bin", block);
    ASSERT_TRUE(digest.has_value()) << block;
    EXPECT_EQ(*digest, base::Md5Of(content)) << block;
  }
  dir.Write("empty.bin", "");
  // No block size is passed, so Md5OfFile's default is used; the result is dereferenced unchecked
  // because the file was just written.
  EXPECT_EQ(base::ToHex(*base::Md5OfFile(dir / "empty.bin")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_FALSE(base::Md5OfFile(dir / "missing.bin").has_value());
}

}  // namespace
