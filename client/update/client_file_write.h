// Writing a file that came from a server into clientDir: the whole file is replaced at once, so
// a failed write never leaves a truncated file behind and readers see the old or the new one.
#pragma once

#include <string>
#include <string_view>

namespace update {

// The bytes as a Windows text-mode write puts them on disk: each line feed becomes CR LF. A line
// feed that already follows a CR is left alone, so CR LF text does not gain a second CR.
std::string WithCrLf(std::string_view text);

// Replaces clientDir + `name` (matched case-insensitively) with `bytes` through a temporary file
// beside it and a rename. An existing file keeps its permission bits. False when the file cannot
// be written; the old file is then untouched.
bool ReplaceClientFile(std::string_view name, std::string_view bytes);

}  // namespace update
