// File operations with the Windows behaviours the launcher relies on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

std::optional<std::string> ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace os
