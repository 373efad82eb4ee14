// The log library "p2plog.dll": one log file per program run, older runs kept under numbered
// names. Built as its own shared object so the program runs (without logging) when it is absent.
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>
#include <string>

#include "p2p/log/p2plog_api.h"

namespace {

// The program sees only the P2PLogApi part.
struct LogFile : P2PLogApi {
  std::mutex lock;
  std::FILE* file = nullptr;
  int level = 0;
};

bool Exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

// p2p.log -> p2p.log.1 -> ... -> p2p.log.<keep>; the oldest beyond `keep` is removed.
void RotateOldLogs(const std::string& path, int keep) {
  if (keep < 0) keep = 0;
  for (int i = keep;; ++i) {  // drops numbers left over from a larger MaxOldLog too
    const std::string old = path + "." + std::to_string(i + 1);
    if (!Exists(old)) break;
    std::remove(old.c_str());
  }
  if (keep == 0) {
    std::remove(path.c_str());
    return;
  }
  for (int i = keep - 1; i >= 1; --i) {
    const std::string from = path + "." + std::to_string(i);
    if (Exists(from)) std::rename(from.c_str(), (path + "." + std::to_string(i + 1)).c_str());
  }
  if (Exists(path)) std::rename(path.c_str(), (path + ".1").c_str());
}

void WriteLine(P2PLogApi* self, int level, const char* text, std::size_t length) {
  auto* log = static_cast<LogFile*>(self);
  if (log == nullptr || level > log->level) return;
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  const std::time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] [%d] ",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(now.tv_usec / 1000), level);
  std::lock_guard<std::mutex> guard(log->lock);
  std::fputs(stamp, log->file);
  std::fwrite(text, 1, length, log->file);
  std::fputs("\r\n", log->file);  // read on Windows as a text file, like the launcher's logs
  std::fflush(log->file);         // a crash loses at most the line being written
}

}  // namespace

extern "C" __attribute__((visibility("default"))) P2PLogApi* Create(std::uint32_t version,
                                                                    const char* directory,
                                                                    const char* fileName, int level,
                                                                    int maxOldLog) {
  if (version != P2PLOG_INTERFACE_VERSION || directory == nullptr || fileName == nullptr)
    return nullptr;
  const std::string path = std::string(directory) + fileName;
  RotateOldLogs(path, maxOldLog);
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr) return nullptr;
  auto* log = new (std::nothrow) LogFile;
  if (log == nullptr) {
    std::fclose(file);
    return nullptr;
  }
  log->version = P2PLOG_INTERFACE_VERSION;
  log->Write = &WriteLine;
  log->file = file;
  log->level = level;
  return log;
}

extern "C" __attribute__((visibility("default"))) void Release(P2PLogApi* api) {
  auto* log = static_cast<LogFile*>(api);
  if (log == nullptr) return;
  if (log->file != nullptr) std::fclose(log->file);
  delete log;
}
