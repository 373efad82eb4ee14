// The few socket calls both HTTP clients make, on POSIX sockets. Every failure records its
// Winsock code (WsaLastError), so callers report it with WinsockErrorText.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "os/unique_fd.h"

namespace http {

// A new IPv4 stream socket (close-on-exec), or an invalid one.
os::UniqueFd OpenTcpSocket();
// Blocking or non-blocking mode (ioctlsocket FIONBIO).
bool SetNonBlocking(int fd, bool nonBlocking);

// gethostbyname: the first IPv4 address of a name. nullopt on failure.
std::optional<in_addr> ResolveHostName(const std::string& host);
// inet_addr: a dotted address. nullopt (WSAEADDRNOTAVAIL) when the text is none, as Windows
// refuses to connect to INADDR_NONE.
std::optional<in_addr> ParseDottedAddress(const std::string& host);

// connect() to address:port. 0 connected, 1 in progress (non-blocking), -1 failed.
int ConnectTo(int fd, in_addr address, int port);
// The pending error of a connect that finished (SO_ERROR); 0 when it connected.
int PendingSocketError(int fd);

// Waits for `events` (POLLIN or POLLOUT) up to timeoutMs. 1 ready, 0 the time ran out,
// -1 failed. An interrupted wait goes on with what is left of the time.
int WaitForSocket(int fd, short events, long long timeoutMs);

// One send of all bytes (no SIGPIPE); the count sent, or -1.
long long SendOnce(int fd, std::string_view bytes);
// One recv of up to `size` bytes; retried when interrupted. The count, 0 when the peer closed,
// -1 on failure.
long long ReceiveOnce(int fd, char* buffer, std::size_t size);

}  // namespace http
