// Undoing the gzip content coding of an HTTP body, in memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace http {

// Decodes gzip data the way zlib's gzip file reader does: data that does not start with the gzip
// magic bytes passes through unchanged; concatenated members are decoded one after the other;
// bytes after the last member that are not another member are ignored. nullopt when the data
// is corrupt, ends inside a member, or decodes to more than `maxOutput` bytes (gzip inflates up
// to about a thousand times, so a small body is no sign of a small result).
std::optional<std::string> DecodeGzipOrPlain(std::string_view data, std::size_t maxOutput);

}  // namespace http
