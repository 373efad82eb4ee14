// Private-profile (INI) files with the semantics the client's settings files were written for:
// case-insensitive section and key names, defaults for anything missing, in-place updates that
// keep every other line, values as raw bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// Reads [section] key from the file at `path`. A missing file, section or key gives
// `defaultValue`. Keys and values are trimmed of blanks; a value enclosed in a matching pair of
// double or single quotes loses them. The result (value or default) is cut to bufferSize - 1
// bytes, as a fixed buffer of bufferSize bytes would cut it; bufferSize 0 gives "".
std::string GetProfileString(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view defaultValue,
                             std::size_t bufferSize);

// Writes key=value into [section] of the file at `path`. An existing key (first match) is
// rewritten in place; a missing key is added at the end of its section; a missing section is
// appended; a missing file is created (CR LF line ends). Every other line is kept byte for byte
// and an existing file keeps its line-end style, that of its first line break (CR LF when it has
// none yet). The file is replaced atomically, so a reader in another process sees the old or the
// new file, never a half-written one. Returns false when the file cannot be read or written.
// All profile calls of the process are serialised, so threads may share files freely; writers in
// other processes are not coordinated.
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

// The same rules on the bytes of a file, without touching the disk.
// The value of [section] key before any buffer cut, or nullopt when the key is missing.
std::optional<std::string_view> ProfileLookup(std::string_view text, std::string_view section,
                                              std::string_view key);
// The bytes of the file after writing key=value into [section].
std::string ProfileUpdate(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view value);

}  // namespace os
