// Readers with the rules of the C library's sscanf("%s"/"%d") and atoi, for the command-line
// forms and version texts that were defined in those terms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

inline bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads and consumes leading spaces, then a sign and decimal digits, as "%d" does. Values beyond
// the 32-bit range are clamped. nullopt (and `text` unchanged) when no digit follows.
std::optional<std::int32_t> ScanInt(std::string_view& text);
// Reads and consumes leading spaces, then a run of non-space characters, as "%s" does.
std::optional<std::string> ScanWord(std::string_view& text);
// C atoi: the number at the start of the text (after spaces), 0 when there is none.
std::int32_t Atoi(std::string_view text);

}  // namespace base
