// The 32-bit identifier of a path inside a package, and the hash it is built on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace package {

// Longest path NameId accepts: the game keeps paths in 256-byte buffers.
inline constexpr std::size_t kMaxNameIdPath = 255;

// The hash of the bytes exactly as given (no case or separator folding). The bytes are taken as
// little-endian words, the last one padded with zeros, up to the first word whose lowest byte is
// 0. Also names the update lock and keys the package cache, so it takes any length.
std::uint32_t PathHash(std::string_view bytes);

// The identifier of a path as the game holds it (GBK bytes): "A".."Z" folded to lower case and
// "/" to "\" first, so case and separator do not matter. nullopt for paths over 255 bytes.
// Callers holding UTF-8 text convert it with os::Utf8ToGbk first.
std::optional<std::uint32_t> NameId(std::string_view path);

}  // namespace package
