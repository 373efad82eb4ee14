#include "app/log_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/startup_state.h"

namespace app {

namespace {

constexpr const char* kTag = "ZEzazaTool";
constexpr const char* kFrame = "***********************************************";  // 47

}  // namespace

Logger::~Logger() {
  std::lock_guard<std::mutex> guard(lock_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

std::tm Logger::Now() const {
  std::time_t now = clock_ ? clock_() : std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// The files are read on Windows as text files: every line break reaches the disk as CR LF.
void Logger::WriteText(std::string_view text) {
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      std::fwrite(text.data() + start, 1, text.size() - start, file_);
      return;
    }
    std::fwrite(text.data() + start, 1, nl - start, file_);
    std::fwrite("\r\n", 1, 2, file_);
    start = nl + 1;
  }
}

int Logger::Open(const std::string& logRoot, const std::string& fileName) {
  std::lock_guard<std::mutex> guard(lock_);
  if (bound_) return -1;
  const std::string dir = logRoot + "/Log";
  ::mkdir(dir.c_str(), 0755);  // an existing directory is fine; other failures show at fopen
  file_ = std::fopen((dir + "/" + fileName).c_str(), "wbe");
  if (file_ == nullptr) return -1;
  bound_ = true;
  const std::tm t = Now();
  WriteText(Format("[%04d-%02d-%02d %02d:%02d:%02d] Filename: %s\n", t.tm_year + 1900, t.tm_mon + 1,
                   t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, fileName.c_str()));
  std::fflush(file_);
  return 0;
}

bool Logger::IsOpen() {
  std::lock_guard<std::mutex> guard(lock_);
  return bound_;
}

void Logger::Info(std::string_view message) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!bound_) return;
  const std::tm t = Now();
  WriteText(Format("[%02d:%02d:%02d] [%s] ", t.tm_hour, t.tm_min, t.tm_sec, kTag));
  WriteText(message);
  WriteText("\n");
  std::fflush(file_);
}

void Logger::Error(std::string_view message) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!bound_) return;
  const std::tm t = Now();
  WriteText(
      Format("[%02d:%02d:%02d] [%s] [ERROR]\n%s\n", t.tm_hour, t.tm_min, t.tm_sec, kTag, kFrame));
  WriteText(message);
  WriteText(Format("\n%s\n", kFrame));
  std::fflush(file_);
}

Logger& ProcessLogger() {
  // Never destroyed: worker threads may still log while the process exits. Every entry is
  // flushed, so nothing is lost by not closing the file.
  static Logger* logger = new Logger;
  return *logger;
}

int OpenLogFile(const std::string& fileName) {
  const int result = ProcessLogger().Open(logRoot, fileName);
  SetLogSink(&ProcessLogger());
  return result;
}

}  // namespace app
