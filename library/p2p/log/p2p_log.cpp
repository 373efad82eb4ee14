/*
 * Forwards printf-style lines to the log library loaded by OpenLog, through one process-wide
 * OpenedLog. OpenLog and CloseLog take its lock exclusively to swap the library and its api
 * object; each line takes it shared, so many threads log at once while the library's Write
 * serializes them with its own lock. Lines logged while no api is set are dropped.
 */
#include "p2p/log/p2p_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <shared_mutex>

#include "os/shared_library.h"
#include "p2p/log/p2plog_api.h"

namespace p2p {

namespace {

// Lines come from every thread; opening and closing take the lock exclusively.
struct OpenedLog {
  std::shared_mutex lock;
  os::SharedLibrary library;
  P2PLogApi* api = nullptr;
  P2PLogReleaseFn release = nullptr;
};

OpenedLog& TheLog() {
  static OpenedLog* log = new OpenedLog;  // never destroyed: threads may log during exit
  return *log;
}

void CloseLocked(OpenedLog& log) {
  // The api object goes back through the library's own Release before the library is closed, since
  // that function lives in the library.
  if (log.api != nullptr && log.release != nullptr) log.release(log.api);
  log.api = nullptr;
  log.release = nullptr;
  log.library.Close();
}

void WriteV(LogLevel level, const char* format, va_list args) {
  OpenedLog& log = TheLog();
  std::shared_lock<std::shared_mutex> guard(log.lock);
  // Checked under the shared lock, so CloseLog cannot release the api while this line is written.
  if (log.api == nullptr) return;
  char small[512];
  va_list copy;
  va_copy(copy, args);
  // vsnprintf consumes the va_list, so the first try uses a copy and `args` stays usable for the
  // second pass.
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return;
  // n is the full length without the terminator: a 600-character line gives n = 600, too long for
  // 512 bytes, so a 601-byte string is made and 600 bytes are passed on.
  if (static_cast<std::size_t>(n) < sizeof small) {
    log.api->Write(log.api, static_cast<int>(level), small, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  log.api->Write(log.api, static_cast<int>(level), big.data(), static_cast<std::size_t>(n));
}

}  // namespace

bool OpenLog(const std::string& libraryPath, const std::string& directory,
             const std::string& fileName, int level, int maxOldLog, std::string* error) {
  OpenedLog& log = TheLog();
  std::unique_lock<std::shared_mutex> guard(log.lock);
  // Any earlier log is closed first, so a second OpenLog replaces it and a failure leaves logging
  // off.
  CloseLocked(log);
  auto fail = [&](std::string text) {
    CloseLocked(log);
    if (error != nullptr) *error = std::move(text);
    return false;
  };
  if (!log.library.Open(libraryPath)) return fail(log.library.Error());
  auto create = reinterpret_cast<P2PLogCreateFn>(log.library.Symbol("Create"));
  auto release = reinterpret_cast<P2PLogReleaseFn>(log.library.Symbol("Release"));
  if (create == nullptr || release == nullptr) return fail(log.library.Error());
  P2PLogApi* api =
      create(P2PLOG_INTERFACE_VERSION, directory.c_str(), fileName.c_str(), level, maxOldLog);
  if (api == nullptr) return fail("the log library refused to open " + directory + fileName);
  // An api with another version or no Write is handed back to the library that made it before
  // `fail` closes that library.
  if (api->version != P2PLOG_INTERFACE_VERSION || api->Write == nullptr) {
    release(api);
    return fail("the log library has another version");
  }
  log.api = api;
  log.release = release;
  return true;
}

void CloseLog() {
  OpenedLog& log = TheLog();
  std::unique_lock<std::shared_mutex> guard(log.lock);
  CloseLocked(log);
}

bool LogIsOpen() {
  OpenedLog& log = TheLog();
  std::shared_lock<std::shared_mutex> guard(log.lock);
  return log.api != nullptr;
}

void Log(LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteV(level, format, args);
  va_end(args);
}

void LogInfo(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteV(LogLevel::kInfo, format, args);
  va_end(args);
}

void LogError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteV(LogLevel::kError, format, args);
  va_end(args);
}

}  // namespace p2p
