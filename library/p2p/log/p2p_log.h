// The downloader's log, written through the optional library "p2plog.dll". Until OpenLog
// succeeded, and whenever the library is missing or of another version, lines are dropped.
#pragma once

#include <string>

namespace p2p {

enum class LogLevel : int { kError = 1, kWarning = 3, kInfo = 5, kDebug = 6 };

// Loads the library at `libraryPath` and opens <directory><fileName> at `level`, keeping
// `maxOldLog` older logs. False (logging stays off) when the library or its exports are missing,
// its version differs or the file cannot be opened; `error` then says which.
bool OpenLog(const std::string& libraryPath, const std::string& directory,
             const std::string& fileName, int level, int maxOldLog, std::string* error = nullptr);
// Closes the file and unloads the library; later lines are dropped.
void CloseLog();
bool LogIsOpen();

void Log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace p2p
