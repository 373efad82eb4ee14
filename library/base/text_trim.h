// Trimming a text view of the characters in a set, at either end. The readers differ in which
// characters count as blank (an INI value keeps a CR, a header line drops it), so each passes
// its own set.
#pragma once

#include <string_view>

namespace base {

inline std::string_view TrimFront(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

inline std::string_view TrimBack(std::string_view text, std::string_view blanks) {
  const std::size_t last = text.find_last_not_of(blanks);
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

inline std::string_view Trim(std::string_view text, std::string_view blanks) {
  return TrimBack(TrimFront(text, blanks), blanks);
}

}  // namespace base
