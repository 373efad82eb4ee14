/*
 * Reads C-style integers and words from the front of a view and removes what was read, so callers
 * can take field after field. Atoi returns the integer, or 0 when there is none.
 */
#include "base/c_scan.h"

#include <limits>

namespace base {

// Skips blanks, reads an optional sign and digits, then clamps to the int32 range. For example, "
// -99999999999x" gives INT32_MIN and leaves "x". Without digits, the text is left as it was, even
// if blanks or a sign came first.
std::optional<std::int32_t> ScanInt(std::string_view& text) {
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t digitsStart = i;
  std::int64_t value = 0;
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // The value stops growing once it passes INT32_MAX + 1, so the int64 cannot overflow, yet
    // "-2147483648" stays exact. Further digits are still consumed.
    if (value <= kLimit) value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (i == digitsStart) return std::nullopt;
  text.remove_prefix(i);
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// Only blanks, or empty input, gives nullopt and leaves the text unchanged.
std::optional<std::string> ScanWord(std::string_view& text) {
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i]))
    ++i;
  std::size_t end = i;
  while (end < text.size() && !IsCSpace(text[end]))
    ++end;
  if (end == i) return std::nullopt;
  std::string word(text.substr(i, end - i));
  text.remove_prefix(end);
  return word;
}

// "abc" gives 0 and "99999999999" gives INT32_MAX.
std::int32_t Atoi(std::string_view text) {
  return ScanInt(text).value_or(0);
}

}  // namespace base
