/*
 * Fetches one URL over a blocking IPv4 socket under a single deadline. PlainFetch sets the
 * deadline from the time limit. ConnectTcpWithFallback then tries the URL's port and kFallbackPort
 * against that same deadline. One send follows, then reads in 4096-byte pieces until the server
 * closes, then the status and body tests from http_response.h. The time limit is a process-wide
 * atomic that tests may shorten, and each fetch reads it once at its start.
 */
#include "http/plain_fetch.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>

#include "core/log.h"
#include "http/http_response.h"

namespace http {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReceiveChunk = 4096;
constexpr long long kConnectWaitMs = 1000;

// Atomic so a test can change the limit without a lock; a running fetch has already read it, so a
// change applies from the next fetch on.
std::atomic<long long> timeLimitMs{kPlainFetchTimeLimit.count()};

// Milliseconds left until `deadline`, rounded up; 0 or less once it passed.
long long MsLeft(Deadline deadline) {
  // Rounded up so that 0.2 ms left gives 1 and the last poll still waits, instead of the fetch
  // timing out with time still on the clock.
  return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

os::UniqueFd Connect(const std::string& host, int port, std::optional<Deadline> deadline) {
  // Only a leading letter means a name: "127.1" and "1nosuchhost.invalid" both go to
  // ParseDottedAddress, and the second fails there.
  const bool byName = !host.empty() && std::isalpha(static_cast<unsigned char>(host[0]));
  const auto address = byName ? ResolveHostName(host) : ParseDottedAddress(host);
  if (!address) return os::UniqueFd();
  os::UniqueFd socket = OpenTcpSocket();
  if (!socket.Valid()) return socket;
  const int off = 0;
  // Blocking mode and keep-alive off must both be set, or the socket is dropped and the connect
  // counts as failed.
  if (!SetNonBlocking(socket.Get(), false) ||
      setsockopt(socket.Get(), SOL_SOCKET, SO_KEEPALIVE, &off, sizeof off) != 0) {
    return os::UniqueFd();
  }
  long long waitMs = kConnectWaitMs;
  if (deadline) {
    const long long left = MsLeft(*deadline);
    if (left <= 0) return os::UniqueFd();
    // A blocking connect (and later the send) gives up when the send time-out passes.
    const timeval limit{static_cast<time_t>(left / 1000),
                        static_cast<suseconds_t>(left % 1000 * 1000)};
    // With 2500 ms left the limit is 2 s and 500000 us; failing to set it fails the connect rather
    // than running without a bound.
    if (setsockopt(socket.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
      return os::UniqueFd();
    // The poll after a would-block connect waits no longer than the fetch has left, so 300 ms left
    // caps the one-second wait at 300 ms.
    waitMs = std::min(waitMs, left);
  }
  const int rc = ConnectTo(socket.Get(), *address, port);
  if (rc < 0) return os::UniqueFd();
  // A blocking connect waits as long as the system (or the send time-out) lets it; only a
  // connect that reports would-block gets the one-second wait.
  if (rc == 1 && WaitForSocket(socket.Get(), POLLOUT, waitMs) != 1) return os::UniqueFd();
  // A connect that ended after a wait can still have failed; SO_ERROR tells that apart from
  // success.
  if (PendingSocketError(socket.Get()) != 0) return os::UniqueFd();
  return socket;
}

}  // namespace

std::chrono::milliseconds PlainFetchTimeLimit() {
  return std::chrono::milliseconds(timeLimitMs.load());
}

void SetPlainFetchTimeLimitForTesting(std::chrono::milliseconds limit) {
  timeLimitMs = limit.count();
}

os::UniqueFd ConnectTcp(const std::string& host, int port) {
  return Connect(host, port, std::nullopt);
}

os::UniqueFd ConnectTcp(const std::string& host, int port, Deadline deadline) {
  return Connect(host, port, deadline);
}

os::UniqueFd ConnectTcpWithFallback(const std::string& host, int port) {
  os::UniqueFd socket = ConnectTcp(host, port);
  if (!socket.Valid()) socket = ConnectTcp(host, kFallbackPort);
  return socket;
}

os::UniqueFd ConnectTcpWithFallback(const std::string& host, int port, Deadline deadline) {
  os::UniqueFd socket = ConnectTcp(host, port, deadline);
  // The fallback shares the deadline, so a first try that used up the time makes the second one
  // fail at once on Connect's left <= 0 test.
  if (!socket.Valid()) socket = ConnectTcp(host, kFallbackPort, deadline);
  return socket;
}

PlainFetchResult PlainFetch(const std::string& url, std::string& body) {
  const Deadline deadline = Clock::now() + PlainFetchTimeLimit();
  std::string host;
  std::string path;
  // Preset because SplitHttpUrl leaves the port alone when the URL does not match or its host ends
  // in ":".
  int port = 80;
  SplitHttpUrl(url, host, path, port);
  os::UniqueFd socket = ConnectTcpWithFallback(host, port, deadline);
  if (!socket.Valid()) return PlainFetchResult::kNotConnected;

  const std::string request = BuildGetRequest(host, path);
  // A single send: a partial count is not retried but fails the fetch.
  if (SendOnce(socket.Get(), request) != static_cast<long long>(request.size()))
    return PlainFetchResult::kShortSend;

  std::string response;
  char buffer[kReceiveChunk];
  for (;;) {
    const long long left = MsLeft(deadline);
    if (left <= 0) return PlainFetchResult::kTimeOut;
    const int ready = WaitForSocket(socket.Get(), POLLIN, left);
    if (ready == 0) return PlainFetchResult::kTimeOut;
    // A failed poll or recv ends the reading like the server's close (n == 0); what arrived so far
    // still goes through the status and body tests.
    if (ready < 0) break;
    const long long n = ReceiveOnce(socket.Get(), buffer, sizeof buffer);
    if (n <= 0) break;
    response.append(buffer, static_cast<std::size_t>(n));
    // Checked after appending, so the response may pass the bound by up to one 4096-byte chunk
    // before the fetch stops.
    if (response.size() > kMaxResponseBytes) return PlainFetchResult::kTooLarge;
  }
  socket.Reset();

  if (!ResponseIsOk(response)) return PlainFetchResult::kBadStatus;
  if (!ExtractBody(response)) return PlainFetchResult::kBadBody;
  // The only place body changes; every failure leaves it as the caller passed it.
  body = std::move(response);
  return PlainFetchResult::kOk;
}

bool PlainGet(const std::string& url, std::string& body) {
  const PlainFetchResult result = PlainFetch(url, body);
  if (result == PlainFetchResult::kShortSend) app::LogInfo("发送HTTP请求失败");
  return result == PlainFetchResult::kOk;
}

}  // namespace http
