/*
 * Checks the text scanners against %d-style rules. ScanInt skips leading blanks and an optional
 * sign, clamps values beyond int32 to its bounds, and on success moves the view past the digits.
 * On failure it returns nullopt and leaves the view unchanged.
 */
#include "base/c_scan.h"

#include <gtest/gtest.h>

namespace {

TEST(CScan, ScanIntLikePercentD) {
  struct Case {
    const char* input;
    std::optional<std::int32_t> value;
    const char* rest;
  };
  const Case cases[] = {
      {"42 rest", 42, " rest"},
      {"  -7x", -7, "x"},
      {"+3", 3, ""},
      {"\t9", 9, ""},
      {"abc", std::nullopt, "abc"},
      {"-", std::nullopt, "-"},
      {"", std::nullopt, ""},
      {"99999999999", 2147483647, ""},
      {"-99999999999", -2147483647 - 1, ""},
      {"2147483648", 2147483647, ""},
      {"-2147483648", -2147483647 - 1, ""},
      {"007", 7, ""},
  };
  for (const auto& c : cases) {
    std::string_view text = c.input;
    EXPECT_EQ(base::ScanInt(text), c.value) << c.input;
    EXPECT_EQ(text, c.rest) << c.input;
  }
}

TEST(CScan, ScanWordAndAtoi) {
  std::string_view text = "  __zl_switch__ 5";
  EXPECT_EQ(base::ScanWord(text), "__zl_switch__");
  EXPECT_EQ(text, " 5");
  std::string_view blank = "   ";
  EXPECT_EQ(base::ScanWord(blank), std::nullopt);

  // Atoi gives 0 when no digits can be read, as with "abc" and the empty text.
  EXPECT_EQ(base::Atoi("12abc"), 12);
  EXPECT_EQ(base::Atoi(" -1"), -1);
  EXPECT_EQ(base::Atoi("abc"), 0);
  EXPECT_EQ(base::Atoi(""), 0);
}

}  // namespace
