// Cutting a UTF-8 text to a number of bytes without splitting a character: the bytes of a
// character cut in two would show as garbage, or make the whole text invalid for its reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The longest prefix of `text` of at most `maxBytes` bytes that ends on a character boundary.
// Bytes that are not UTF-8 where the bound falls (more than three continuation bytes in a row)
// are cut at the bound itself.
inline std::string_view CutUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  auto continuation = [&](std::size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  std::size_t end = maxBytes;
  // A character has at most three bytes after its first.
  for (int back = 0; back < 3 && end > 0 && continuation(end); ++back)
    --end;
  if (continuation(end)) return text.substr(0, maxBytes);
  return text.substr(0, end);
}

// Cuts `text` in place.
inline void CutUtf8InPlace(std::string& text, std::size_t maxBytes) {
  text.resize(CutUtf8(text, maxBytes).size());
}

}  // namespace base
