// Ends the program at once, with exit code 0, when the process that started it ends: the
// launcher's end must never leave a downloader behind.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "os/unique_fd.h"

namespace p2p {

class ParentWatchdog {
 public:
  ParentWatchdog() = default;
  ~ParentWatchdog() { Stop(); }
  ParentWatchdog(const ParentWatchdog&) = delete;
  ParentWatchdog& operator=(const ParentWatchdog&) = delete;

  // Opens the parent for waiting and starts the watching thread. False when the parent cannot
  // be found or opened; Error() then says why.
  bool Start();
  // Marks the watchdog inactive and ends its thread; the parent's end then changes nothing.
  void Stop();
  const std::string& Error() const { return error_; }

 private:
  void Watch();

  os::UniqueFd parentFd_;  // pidfd of the parent
  os::UniqueFd wakeRead_;
  os::UniqueFd wakeWrite_;
  std::atomic<bool> active_{false};
  std::thread thread_;
  std::string error_;
};

}  // namespace p2p
