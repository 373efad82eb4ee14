// The downloader's output writer: every report line passes through it, under one lock, to the
// channel (or to standard output while there is none). The program makes one and hands it to
// every service that reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "base/interactive/interactive.h"

namespace p2p {

class ShellInfo {
 public:
  // `outputFd` is where lines go without a channel (standard output).
  explicit ShellInfo(int outputFd = 1) : outputFd_(outputFd) {}
  ShellInfo(const ShellInfo&) = delete;
  ShellInfo& operator=(const ShellInfo&) = delete;

  // The channel, or nullptr for standard output. The channel must outlive its use here.
  void SetSink(base::IInteractive* sink);
  // The output level: "Warning" lines need 4 and "Info" lines 5; "Interactive" lines always go.
  void SetLevel(int level) { level_ = level; }
  int Level() const { return level_; }

  // "[Interactive]" key "=" value.
  void Interactive(std::string_view key, std::string_view value);
  void Interactive(std::string_view key, std::int64_t value);
  void Interactive(std::string_view key, std::uint64_t value);
  void Interactive(std::string_view key, int value) { Interactive(key, std::int64_t{value}); }
  void InteractiveFloat(std::string_view key, double value);
  // "[Interactive]" text, for answers without a key ("succeeded").
  void InteractiveText(std::string_view text);
  void Warning(std::string_view text);
  void Info(std::string_view text);

  // Holds the writer so that lines of one event (a file error's three lines) stay together.
  std::unique_lock<std::recursive_mutex> Hold() {
    return std::unique_lock<std::recursive_mutex>(lock_);
  }

 private:
  void Emit(std::string_view tag, std::string_view text);

  std::recursive_mutex lock_;
  base::IInteractive* sink_ = nullptr;
  std::atomic<int> level_{5};
  int outputFd_;
};

}  // namespace p2p
