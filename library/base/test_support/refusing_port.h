// Test helper: a 127.0.0.1 port that refuses connections (bound, noted and closed again), for
// clients that must see a refused connection at once.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "os/unique_fd.h"

namespace testing_support {

inline int RefusingPort() {
  const os::UniqueFd fd(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&addr), &length);
  return ntohs(addr.sin_port);
}

}  // namespace testing_support
