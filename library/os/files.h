// File operations with the Windows behaviours the launcher relies on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// The temporary directory ($TMPDIR, else /tmp), ending in "/".
std::string TempDirectory();
// Creates a new empty file in `directory` (default: TempDirectory) whose name starts with
// `prefix`; returns its path, or nullopt.
std::optional<std::string> CreateTempFile(const std::string& prefix,
                                          const std::string& directory = "");

// Bytes available to this user on the file system that holds `path`.
std::optional<std::uint64_t> FreeDiskBytes(const std::string& path);

// Copies a file, replacing the target (CopyFile with overwrite). The copy is written beside the
// target and renamed over it, so a failed copy never leaves a truncated target. The copy gets the
// source's permission bits and modification time, as CopyFile keeps attributes and write time.
// Unlike Windows, a read-only target is replaced too.
bool CopyFileOverwrite(const std::string& from, const std::string& to);
// Renames without ever replacing an existing target (MoveFile): false when `to` exists. A file
// moved to another file system is copied there and the source removed, as MoveFile does.
bool MoveFileNoReplace(const std::string& from, const std::string& to);
bool DeleteFile(const std::string& path);
// Clears the read-only state (gives the owner write permission).
bool MakeWritable(const std::string& path);

// Replaces the file's contents at once: the bytes go to a new file beside it, which is renamed
// over it, so readers (other processes too) see the old or the new file and a failed write leaves
// the old one. An existing file keeps its permission bits (and owner, where allowed); a new one
// gets 0666 less the umask. False when the file cannot be written.
[[nodiscard]] bool ReplaceFileContents(const std::string& path, std::string_view bytes);

std::optional<std::string> ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace os
