#include "base/interactive/network_interactive.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace base {

namespace {

constexpr std::size_t kReceiveSize = 1024;
// Ports are drawn from 10000..65535. A bind fails there only when the port is taken; after this
// many taken ports in a row something else is wrong, and Open gives up instead of spinning.
constexpr int kMaxBindAttempts = 1000;

sockaddr_in LoopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// True when `fd` has something to read (or has ended) right now.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

void CloseSocket(int& fd) {
  if (fd < 0) return;
  shutdown(fd, SHUT_RDWR);
  close(fd);
  fd = -1;
}

}  // namespace

NetworkInteractive::~NetworkInteractive() {
  Close();
}

bool NetworkInteractive::Open() {
  error_.clear();
  return port_ == 0 ? Listen() : Connect();
}

// Only the loopback address: listening on every address would let anyone on the network
// connect before the downloader and feed the launcher false reports.
bool NetworkInteractive::Listen() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  std::uint16_t port = 0;
  for (int attempt = 0;; ++attempt) {
    port = static_cast<std::uint16_t>(10000 + std::rand() % 55536);
    const sockaddr_in address = LoopbackAddress(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    const int error = errno;
    if ((error != EADDRINUSE && error != EACCES) || attempt + 1 >= kMaxBindAttempts) {
      error_ = std::string("bind: ") + std::strerror(error);
      close(fd);
      return false;
    }
  }
  if (listen(fd, 1) != 0) {
    error_ = std::string("listen: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  listening_ = fd;
  port_ = port;
  return true;
}

bool NetworkInteractive::Connect() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const sockaddr_in address = LoopbackAddress(port_);
  int result;
  do {
    result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    error_ = "connect to 127.0.0.1:" + std::to_string(port_) + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  connected_ = fd;
  return true;
}

void NetworkInteractive::AcceptPending() {
  if (connected_ >= 0 || listening_ < 0 || !Readable(listening_)) return;
  const int fd = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) connected_ = fd;
}

bool NetworkInteractive::ReadLine(std::string& line) {
  AcceptPending();
  if (connected_ < 0) return false;
  if (Readable(connected_)) {
    char buffer[kReceiveSize];
    ssize_t n;
    do {
      n = recv(connected_, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) received_.Append(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  return received_.TakeLine(line);
}

bool NetworkInteractive::Write(std::string_view bytes) {
  if (connected_ < 0) return false;
  ssize_t n;
  do {
    // A broken connection must fail the send, not end the process with SIGPIPE.
    n = send(connected_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n >= 0 && static_cast<std::size_t>(n) == bytes.size();
}

void NetworkInteractive::Close() {
  CloseSocket(listening_);
  CloseSocket(connected_);
}

}  // namespace base
