/*
 * Watches the parent process through a pidfd on a thread of its own. Start opens the pidfd, checks
 * that the parent did not change meanwhile, makes a wake pipe and starts Watch, which polls both
 * descriptors. While active_ is set, the parent's descriptor becoming readable ends the process
 * with _exit(0). A byte written to the pipe by Stop ends the thread. Stop clears active_ before it
 * wakes and joins the thread and closes the descriptors.
 */
#include "p2p/shell/parent_watchdog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace p2p {

bool ParentWatchdog::Start() {
  if (thread_.joinable()) return true;
  const pid_t parent = getppid();
  os::UniqueFd fd(static_cast<int>(syscall(SYS_pidfd_open, parent, 0)));
  if (!fd) {
    error_ =
        "cannot open the parent process " + std::to_string(parent) + ": " + std::strerror(errno);
    return false;
  }
  // The parent may have ended before the open; then the id belonged to whoever adopted us.
  if (getppid() != parent) {
    error_ = "the parent process has ended";
    return false;
  }
  auto wake = os::MakePipe();
  if (!wake) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  parentFd_ = std::move(fd);
  wakeRead_ = std::move(wake->read);
  wakeWrite_ = std::move(wake->write);
  active_ = true;
  try {
    thread_ = std::thread([this] { Watch(); });
  } catch (...) {
    active_ = false;
    Stop();
    error_ = "cannot start the watchdog thread";
    return false;
  }
  return true;
}

void ParentWatchdog::Watch() {
  for (;;) {
    pollfd fds[2] = {{parentFd_.Get(), POLLIN, 0}, {wakeRead_.Get(), POLLIN, 0}};
    const int ready = poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe is checked first, so a Stop wins over a parent end seen in the same poll.
    if (fds[1].revents != 0) return;
    if (fds[0].revents != 0) {
      // At once and without clean-up, as the process would be ended from outside.
      if (active_) _exit(0);
      return;
    }
  }
}

void ParentWatchdog::Stop() {
  active_ = false;
  if (thread_.joinable()) {
    const char byte = 0;
    while (write(wakeWrite_.Get(), &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  parentFd_.Reset();
  wakeRead_.Reset();
  wakeWrite_.Reset();
}

}  // namespace p2p
