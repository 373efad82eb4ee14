#include "package/name_id.h"

#include <gtest/gtest.h>

#include <string>

namespace package {
namespace {

TEST(NameId, KnownIdentifiers) {
  EXPECT_EQ(NameId("abc"), 0x10E668B5u);
  EXPECT_EQ(NameId(""), 0x514FF88Fu);
}

TEST(NameId, FoldsCaseAndSeparators) {
  const struct {
    const char* a;
    const char* b;
  } same[] = {
      {"Login/Config.TXT", "login\\config.txt"},
      {"ABC", "abc"},
      {"common/general\\LOGIN/x.png", "COMMON\\GENERAL/login\\X.PNG"},
  };
  for (const auto& c : same)
    EXPECT_EQ(NameId(c.a), NameId(c.b)) << c.a << " vs " << c.b;
  // Only ASCII letters fold: GBK bytes of a Chinese name stay as they are.
  EXPECT_NE(NameId("\xB5\xC7"), NameId("\xB5\xE7"));
  EXPECT_NE(NameId("abc"), NameId("abd"));
  EXPECT_NE(NameId("a/b"), NameId("ab"));
}

TEST(NameId, RefusesPathsOver255Bytes) {
  EXPECT_TRUE(NameId(std::string(255, 'x')).has_value());
  EXPECT_FALSE(NameId(std::string(256, 'x')).has_value());
}

TEST(PathHash, HashesBytesAsGiven) {
  EXPECT_EQ(PathHash("abc"), 0x10E668B5u);
  EXPECT_EQ(PathHash(""), 0x514FF88Fu);
  EXPECT_NE(PathHash("ABC"), PathHash("abc"));
  EXPECT_NE(PathHash("a/b"), PathHash("a\\b"));
  // Longer than NameId takes: the update lock hashes whole client directories.
  EXPECT_NE(PathHash(std::string(300, 'x')), PathHash(std::string(301, 'x')));
}

TEST(PathHash, WordsEndAtTheFirstWordStartingWithZero) {
  // "abcd" is one word; the word after it starts with a 0 byte, so nothing after counts.
  EXPECT_EQ(PathHash(std::string("abcd\0xyz", 8)), PathHash("abcd"));
  EXPECT_EQ(PathHash(std::string("abcd\0\0\0\0", 8)), PathHash("abcd"));
  // A 0 byte inside a word whose lowest byte is not 0 is hashed with it.
  EXPECT_NE(PathHash(std::string("ab\0d", 4)), PathHash("ab"));
  // A last word padded with zeros is the same as one written out with zeros.
  EXPECT_EQ(PathHash(std::string("abcde\0\0", 7)), PathHash("abcde"));
}

}  // namespace
}  // namespace package
