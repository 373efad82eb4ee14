// The launcher's log files ("pre_zezaza.log" for the bootstrap process, "zezaza.log" for the
// others) in <logRoot>/Log. Each start truncates its file, so it holds the current run only.
#pragma once

#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/log.h"

namespace app {

// One log file bound to channel 0; the start-up installs the process's one as the log sink. Every
// open and every entry is serialised by one lock and each entry is flushed before the lock is
// released, so a crash loses at most the entry being written.
class Logger : public LogSink {
 public:
  Logger() = default;
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Creates <logRoot>/Log and opens <logRoot>/Log/<fileName> truncated, with its header line.
  // Returns 0, or -1 when a file is already bound (the first stays in use) or the file cannot be
  // opened (logging then stays off).
  int Open(const std::string& logRoot, const std::string& fileName);
  bool IsOpen() override;
  void Info(std::string_view message) override;
  void Error(std::string_view message) override;

  // Tests replace the wall clock to check the time fields.
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

 private:
  std::tm Now() const;
  void WriteText(std::string_view text);

  std::mutex lock_;
  std::FILE* file_ = nullptr;
  bool bound_ = false;
  std::function<std::time_t()> clock_;
};

// The process's logger.
Logger& ProcessLogger();

// Opens the process's log file under the current logRoot and installs it as the log sink.
int OpenLogFile(const std::string& fileName);

}  // namespace app
