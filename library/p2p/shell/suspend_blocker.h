// Keeps the machine from sleeping while the downloader runs: a logind "sleep" inhibitor, held by
// a systemd-inhibit child for as long as its standard input stays open. Where no system bus or
// no systemd-inhibit is there, nothing is held.
#pragma once

#include <string>

#include "os/process.h"
#include "os/unique_fd.h"

namespace p2p {

class SuspendBlocker {
 public:
  SuspendBlocker() = default;
  ~SuspendBlocker() { Stop(); }
  SuspendBlocker(const SuspendBlocker&) = delete;
  SuspendBlocker& operator=(const SuspendBlocker&) = delete;

  // True when the inhibitor's holder was started.
  bool Start();
  // Lets the inhibitor go and waits for its holder to end.
  void Stop();
  bool Active() const { return holder_.Valid(); }

 private:
  os::Process holder_;
  os::UniqueFd holderInput_;  // our end of the holder's stdin; closing it ends the holder
};

}  // namespace p2p
