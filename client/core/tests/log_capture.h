// Test support: the process's log entries kept in memory, for tests that check what the code under
// test logged without the start-up's log file.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "core/log.h"

namespace app_testing {

// Info lines end in "\n"; an error entry is "[ERROR]\n", its text and "\n".
class LogCapture : public app::LogSink {
 public:
  bool IsOpen() override { return true; }
  void Info(std::string_view message) override {
    std::lock_guard<std::mutex> guard(lock_);
    text_.append(message).append("\n");
  }
  void Error(std::string_view message) override {
    std::lock_guard<std::mutex> guard(lock_);
    text_.append("[ERROR]\n").append(message).append("\n");
  }
  std::string Text() {
    std::lock_guard<std::mutex> guard(lock_);
    return text_;
  }

 private:
  std::mutex lock_;
  std::string text_;
};

// Installed on first use and kept for the rest of the test program, as the log file is in the
// launcher: threads a test started may still log after it ended. Tests note the text's size first
// and look at what came after it.
inline LogCapture& ProcessLogCapture() {
  static LogCapture* capture = [] {
    auto* installed = new LogCapture;
    app::SetLogSink(installed);
    return installed;
  }();
  return *capture;
}

}  // namespace app_testing
