// Undoing the gzip content coding of an HTTP body, in memory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace http {

// Decodes gzip data the way zlib's gzip file reader does: data that does not start with the gzip
// magic bytes passes through unchanged; concatenated members are decoded one after the other;
// bytes after the last member that are not another member are ignored. nullopt when the data
// is corrupt or ends inside a member.
std::optional<std::string> DecodeGzipOrPlain(std::string_view data);

}  // namespace http
