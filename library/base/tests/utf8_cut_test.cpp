#include "base/utf8_cut.h"

#include <gtest/gtest.h>

namespace {

TEST(CutUtf8, NeverSplitsACharacter) {
  // "获" is three bytes (E8 8E B7), "😀" four (F0 9F 98 80), "é" two (C3 A9).
  struct Case {
    std::string text;
    std::size_t maxBytes;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"abc", 0, ""},
      {"", 0, ""},
      {"a获b", 4, "a获"},
      {"a获b", 3, "a"},
      {"a获b", 2, "a"},
      {"a获b", 1, "a"},
      {"获取", 5, "获"},
      {"获取", 6, "获取"},
      {"获", 2, ""},
      {"x😀", 4, "x"},
      {"x😀", 2, "x"},
      {"x😀", 5, "x😀"},
      {"éé", 3, "é"},
      // Not UTF-8 where the bound falls: more than three continuation bytes, or only some.
      {"a\x80\x80\x80\x80\x80", 5, "a\x80\x80\x80\x80"},
      {"\x80\x80z", 1, "\x80"},
      // Bytes that are no character at all before the bound stay: only the bound is moved.
      {"\xFF\xFEz", 2, "\xFF\xFE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " to " + std::to_string(c.maxBytes));
    EXPECT_EQ(base::CutUtf8(c.text, c.maxBytes), c.expected);
    std::string inPlace = c.text;
    base::CutUtf8InPlace(inPlace, c.maxBytes);
    EXPECT_EQ(inPlace, c.expected);
  }
}

}  // namespace
