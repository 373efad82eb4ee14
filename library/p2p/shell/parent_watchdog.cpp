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
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, parent, 0));
  if (fd < 0) {
    error_ =
        "cannot open the parent process " + std::to_string(parent) + ": " + std::strerror(errno);
    return false;
  }
  // The parent may have ended before the open; then the id belonged to whoever adopted us.
  if (getppid() != parent) {
    close(fd);
    error_ = "the parent process has ended";
    return false;
  }
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    close(fd);
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  parentFd_ = fd;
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
    pollfd fds[2] = {{parentFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int ready = poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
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
    while (write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (int* fd : {&parentFd_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

}  // namespace p2p
