/*
 * Sends LogInfo and LogError to one process-wide sink held in an atomic pointer, formatting the
 * printf-style text only when that sink reports itself open. SetLogSink stores with release
 * ordering and each log call loads with acquire, so a thread that sees the pointer also sees the
 * sink's set-up.
 */
#include "core/log.h"

#include <atomic>
#include <cstdio>

namespace app {

namespace {

std::atomic<LogSink*> installedSink{nullptr};

// Formats only when the sink is open: most processes log long before and after it is.
void LogWith(void (LogSink::*write)(std::string_view), const char* format, va_list args) {
  LogSink* sink = installedSink.load(std::memory_order_acquire);
  if (sink == nullptr || !sink->IsOpen()) return;
  (sink->*write)(FormatV(format, args));
}

}  // namespace

void SetLogSink(LogSink* sink) {
  installedSink.store(sink, std::memory_order_release);
}

void LogInfo(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogWith(&LogSink::Info, format, args);
  va_end(args);
}

void LogError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogWith(&LogSink::Error, format, args);
  va_end(args);
}

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // The first vsnprintf with a null buffer only measures; it runs on a copy because a va_list can
  // be used once.
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // An empty result or a formatting error gives an empty string.
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  // The length is size + 1 so vsnprintf may write its terminator into the string's own terminator
  // slot.
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatV(format, args);
  va_end(args);
  return out;
}

}  // namespace app
