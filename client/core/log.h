// The launcher's log entries. Every module logs through LogInfo and LogError; where the entries go
// is up to the start-up, which installs the log file as the sink. Until a sink is installed, and
// while it is not open, entries are dropped.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace app {

class LogSink {
 public:
  virtual ~LogSink() = default;
  // False while entries would be dropped, so that callers skip formatting them.
  virtual bool IsOpen() = 0;
  // One line.
  virtual void Info(std::string_view message) = 0;
  // A framed error entry.
  virtual void Error(std::string_view message) = 0;
};

// Installs the process's sink (not owned: it must outlive every thread that logs). Null drops
// every entry.
void SetLogSink(LogSink* sink);

// One line; dropped while no sink is open.
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A framed error entry; dropped while no sink is open.
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf into a std::string.
std::string FormatV(const char* format, va_list args);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace app
