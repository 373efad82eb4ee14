/*
 * Computes a 32-bit hash by feeding little-endian words through a multiply-and-fold mix over three
 * running words. NameId builds path identifiers on that hash after folding ASCII upper case to
 * lower and "/" to "\".
 */
#include "package/name_id.h"

namespace package {

namespace {

std::uint32_t RotateLeft1(std::uint32_t v) {
  return (v << 1) | (v >> 31);
}

// One round of the mix for word k.
void Mix(std::uint32_t k, std::uint32_t& x, std::uint32_t& y, std::uint32_t& v) {
  v = RotateLeft1(v);
  const std::uint32_t w = 0x267B0B11u ^ v;
  x ^= k;
  y ^= k;
  const std::uint32_t a = ((w + y) | 0x02040801u) & 0xBFEF7FDFu;
  const std::uint32_t b = ((w + x) | 0x00804021u) & 0x7DFEFBFFu;

  const std::uint64_t p = static_cast<std::uint64_t>(x) * a;
  const std::uint32_t h = static_cast<std::uint32_t>(p >> 32);
  const std::uint32_t l = static_cast<std::uint32_t>(p);
  // The 64-bit product is folded to 32 bits by adding its halves, plus one when the high half is
  // nonzero, and an end-around carry adds one more when that sum overflows 32 bits.
  const std::uint64_t t = static_cast<std::uint64_t>(l) + h + (h != 0 ? 1 : 0);
  x = static_cast<std::uint32_t>(t) + ((t >> 32) != 0 ? 1 : 0);

  const std::uint64_t p2 = static_cast<std::uint64_t>(y) * b;
  const std::uint32_t h2 = static_cast<std::uint32_t>(p2 >> 32);
  const std::uint32_t l2 = static_cast<std::uint32_t>(p2);
  // The second product instead folds its high half rotated left by one bit, and a carry out adds 2
  // rather than 1.
  const std::uint64_t t2 =
      static_cast<std::uint64_t>(l2) + static_cast<std::uint32_t>(h2 << 1) + (h2 >> 31);
  y = static_cast<std::uint32_t>(t2) + ((t2 >> 32) != 0 ? 2 : 0);
}

}  // namespace

std::uint32_t PathHash(std::string_view bytes) {
  std::uint32_t x = 0x37A8470Eu;
  std::uint32_t y = 0x7758B42Bu;
  std::uint32_t v = 0xF4FA8928u;
  for (std::size_t at = 0; at < bytes.size(); at += 4) {
    std::uint32_t k = 0;
    for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
      k |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
    // Only the first byte of each word is tested, so "abcd\0ef" hashes like "abcd", while a zero
    // later in a word does not stop the loop.
    if ((k & 0xFF) == 0) break;
    Mix(k, x, y, v);
  }
  // Two fixed words are always mixed after the input, so even empty input passes through two
  // rounds.
  Mix(0x9BE74448u, x, y, v);
  Mix(0x66F42C48u, x, y, v);
  return x ^ y;
}

std::optional<std::uint32_t> NameId(std::string_view path) {
  if (path.size() > kMaxNameIdPath) return std::nullopt;
  char normalised[kMaxNameIdPath];
  // The fixed buffer is large enough because longer paths were rejected above.
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    normalised[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c == '/' ? '\\' : c;
  }
  return PathHash(std::string_view(normalised, path.size()));
}

}  // namespace package
