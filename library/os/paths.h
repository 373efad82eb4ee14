// Path helpers. On disk the separator is "/"; paths from data may use "\" or "/".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace os {

// Turns every "\" into "/".
std::string ToSlashes(std::string_view path);

// ASCII case-insensitive equality, as Windows compares file names of the client's data.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Resolves an existing path whose case may differ from the disk: each component that does not
// exist as written is matched case-insensitively against its directory. Components from the
// first one that matches nothing on are kept as written, so the result also names a file to
// create. Separators may be "\" or "/"; the result uses "/", with repeated and trailing ones
// dropped. Among names that differ only in case the exact spelling wins, else the least in byte
// order. A relative path is resolved against the current directory and stays relative.
std::string ResolveCaseInsensitive(std::string_view path);

// Joins a data-derived relative path to `root`, keeping it inside: absolute paths, drive letters
// ("C:"), UNC names and ".." that would climb above the root give nullopt. "." and empty
// components are dropped, ".." inside the path is resolved, and the result is resolved
// case-insensitively below the root (the root itself is taken as written). `root` may or may not
// end in "/"; the result is root + "/" + the relative part, or the root itself for an empty one.
// An empty root stands for the current directory (the result is then relative). ".." is resolved
// by name, as Windows does, not by following symbolic links.
std::optional<std::string> ConfinePath(std::string_view root, std::string_view relative);

// The file name after the last separator ("/" or "\").
std::string_view FileName(std::string_view path);
// Everything up to and including the last separator ("" when there is none).
std::string_view DirectoryPart(std::string_view path);

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
// Creates the directory and its missing parents; true when it exists afterwards.
bool CreateDirectories(const std::string& path);
// The process's current directory, without a trailing "/" (except for "/" itself).
std::string CurrentDirectory();
bool SetCurrentDirectory(const std::string& path);

}  // namespace os
