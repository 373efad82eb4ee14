/*
 * Strict readers for attribute text: numbers made of digits only (no blanks or base prefix, and
 * for the signed reader at most a leading '-'), capped by a given bound instead of wrapping, and
 * MD5 text normalised to 32 lower-case hex digits.
 */
#include "p2p/torrent/xml_numbers.h"

#include <cctype>

namespace p2p {

std::optional<std::uint64_t> ParseUnsigned(std::string_view text, std::uint64_t max) {
  // Twenty digits are the most a uint64 needs, so longer text fails even when it is only leading
  // zeros.
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // This rejects a value before it passes max; e.g. with max 65535, value 6553 and digit 6,
    // (65535-6)/10 = 6552 < 6553 fails, while digit 5 gives 65535.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::int64_t> ParseSigned(std::string_view text, std::int64_t min, std::int64_t max) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // -(min + 1) + 1 gives the magnitude of min without negating min itself; INT32_MIN gives
  // 2147483648.
  const std::uint64_t limit =
      negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
  const auto magnitude = ParseUnsigned(text, limit);
  if (!magnitude) return std::nullopt;
  if (!negative) return static_cast<std::int64_t>(*magnitude);
  // "-0" reads as 0.
  if (*magnitude == 0) return 0;
  // Negating magnitude - 1 and then subtracting 1 reaches min without overflow.
  return -static_cast<std::int64_t>(*magnitude - 1) - 1;
}

std::optional<std::string> NormalizeMd5(std::string_view text) {
  // Only the first 32 characters are kept, and shorter text is padded with '0' before every
  // character is checked and lower-cased.
  std::string digits(text.substr(0, 32));
  digits.resize(32, '0');
  for (char& c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return digits;
}

}  // namespace p2p
