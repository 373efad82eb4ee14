// Strict number and digest readers for the torrent and seed attributes: a value that is not all
// decimal digits, or does not fit, makes the file invalid rather than quietly becoming 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace p2p {

std::optional<std::uint64_t> ParseUnsigned(std::string_view text, std::uint64_t max);
std::optional<std::int64_t> ParseSigned(std::string_view text, std::int64_t min, std::int64_t max);
// An "md5" attribute: shorter texts are padded with "0", longer ones cut to 32 digits; the result
// is lower case. nullopt when a kept character is not a hexadecimal digit.
std::optional<std::string> NormalizeMd5(std::string_view text);

}  // namespace p2p
