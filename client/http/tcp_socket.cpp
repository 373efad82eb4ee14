/*
 * Wraps the POSIX socket calls the clients need, and on each failure records a Winsock error code
 * so callers report it as on Windows. A connect runs OpenTcpSocket, SetNonBlocking, then
 * ResolveHostName or ParseDottedAddress, then ConnectTo. When ConnectTo gives 1, WaitForSocket
 * with POLLOUT and PendingSocketError follow. Reading is WaitForSocket with POLLIN and ReceiveOnce
 * in a loop.
 */
#include "http/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>

#include "http/winsock_error.h"

namespace http {

os::UniqueFd OpenTcpSocket() {
  os::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) SetWsaLastErrorFromErrno();
  return fd;
}

bool SetNonBlocking(int fd, bool nonBlocking) {
  // Reads the flags first so only O_NONBLOCK changes and the other file status flags stay.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 ||
      fcntl(fd, F_SETFL, nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) != 0) {
    SetWsaLastErrorFromErrno();
    return false;
  }
  return true;
}

std::optional<in_addr> ResolveHostName(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    SetWsaLastError(WsaCodeFromResolver(rc));
    return std::nullopt;
  }
  std::optional<in_addr> address;
  // Stops at the first IPv4 entry; the family test guards the cast to sockaddr_in.
  for (const addrinfo* entry = list; entry != nullptr && !address; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET)
      address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
  }
  freeaddrinfo(list);
  if (!address) SetWsaLastError(kWsaNoData);
  return address;
}

std::optional<in_addr> ParseDottedAddress(const std::string& host) {
  in_addr address{};
  address.s_addr = inet_addr(host.c_str());
  if (address.s_addr == INADDR_NONE) {
    SetWsaLastError(kWsaEaddrnotavail);
    return std::nullopt;
  }
  return address;
}

int ConnectTo(int fd, in_addr address, int port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<std::uint16_t>(port));
  peer.sin_addr = address;
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return 0;
  SetWsaLastErrorFromErrno();
  // EINPROGRESS maps to 1 so the caller polls for POLLOUT and then reads SO_ERROR; every other
  // error is -1.
  return errno == EINPROGRESS ? 1 : -1;
}

int PendingSocketError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    SetWsaLastErrorFromErrno();
    // When SO_ERROR itself cannot be read, the recorded code is what the caller gets back as the
    // error.
    return WsaLastError();
  }
  if (error != 0) SetWsaLastError(WsaCodeFromErrno(error));
  return error;
}

int WaitForSocket(int fd, short events, long long timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // One deadline for the whole wait; a negative timeout polls once without waiting.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    const long long left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, events, 0};
    const int rc = poll(&p, 1, static_cast<int>(left < 0 ? 0 : (left > INT_MAX ? INT_MAX : left)));
    if (rc > 0) return 1;
    if (rc == 0) {
      // poll takes an int of milliseconds, so a longer wait runs in INT_MAX slices until the time
      // left fits.
      if (left > INT_MAX) continue;
      return 0;
    }
    // EINTR loops back and polls again with what is left until the same deadline.
    if (errno != EINTR) {
      SetWsaLastErrorFromErrno();
      return -1;
    }
  }
}

long long SendOnce(int fd, std::string_view bytes) {
  ssize_t n;
  do {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) SetWsaLastErrorFromErrno();
  return n;
}

long long ReceiveOnce(int fd, char* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = recv(fd, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) SetWsaLastErrorFromErrno();
  return n;
}

}  // namespace http
