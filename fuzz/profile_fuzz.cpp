// INI text: lookups never fail, and a written key reads back as written.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "os/profile.h"

namespace {

// A name the format can hold: no line breaks, no "=", no "]", no blanks at the ends, no ";".
bool Plain(std::string_view s) {
  if (s.empty() || s.front() == ' ' || s.front() == '\t' || s.back() == ' ' || s.back() == '\t' ||
      s.front() == ';' || s.front() == '[') {
    return false;
  }
  return s.find_first_of("\r\n=]\"'") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Layout: section \0 key \0 value \0 file text.
  std::size_t a = input.find('\0');
  std::size_t b = a == std::string_view::npos ? a : input.find('\0', a + 1);
  std::size_t c = b == std::string_view::npos ? b : input.find('\0', b + 1);
  if (c == std::string_view::npos) {
    os::ProfileLookup(input, "Setting", "Version");
    return 0;
  }
  const std::string_view section = input.substr(0, a);
  const std::string_view key = input.substr(a + 1, b - a - 1);
  const std::string_view value = input.substr(b + 1, c - b - 1);
  const std::string_view text = input.substr(c + 1);
  os::ProfileLookup(text, section, key);
  if (!Plain(section) || !Plain(key) || !Plain(value)) return 0;
  if (text.find('\r') != std::string_view::npos) return 0;  // lone CRs make lines ambiguous
  const std::string updated = os::ProfileUpdate(text, section, key, value);
  const auto back = os::ProfileLookup(updated, section, key);
  if (!back || *back != value) std::abort();
  return 0;
}
