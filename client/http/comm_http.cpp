#include "http/comm_http.h"

#include <poll.h>

#include <utility>

#include "base/c_scan.h"
#include "http/http_response.h"
#include "http/tcp_socket.h"
#include "http/winsock_error.h"
#include "os/clock.h"

namespace NetModel {

namespace {

constexpr std::size_t kReceiveChunk = 4096;
constexpr const char* kTimeOut = "Time Out!!!";

timeval FromMs(std::uint64_t ms) {
  return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}

// Seconds first, then microseconds, signed.
bool Greater(const timeval& a, const timeval& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec > b.tv_usec);
}

timeval Minus(const timeval& a, const timeval& b) {
  timeval r{a.tv_sec - b.tv_sec, a.tv_usec - b.tv_usec};
  if (r.tv_usec < 0) {
    r.tv_usec += 1000000;
    --r.tv_sec;
  }
  return r;
}

long long ToWaitMs(const timeval& t) {
  if (t.tv_sec < 0) return 0;
  // Rounded up, so that a wait never ends before its budget.
  return static_cast<long long>(t.tv_sec) * 1000 + (t.tv_usec + 999) / 1000;
}

// Charges `elapsedMs` to the budget. False when it is used up ("not greater than the elapsed").
bool Charge(timeval& remaining, std::uint64_t elapsedMs) {
  const timeval elapsed = FromMs(elapsedMs);
  if (!Greater(remaining, elapsed)) return false;
  remaining = Minus(remaining, elapsed);
  return true;
}

}  // namespace

SimpleHttp::SimpleHttp(std::string hostName, std::string portText, timeval connectLimit,
                       timeval transferLimit)
    : host(std::move(hostName)),
      port(std::move(portText)),
      connectTimeout(connectLimit),
      remainingTime(connectLimit),
      transferTimeout(transferLimit) {}

SimpleHttp::~SimpleHttp() = default;

bool SimpleHttp::CheckStatus() {
  statusOk = http::ResponseIsOk(response);
  if (!statusOk) {
    if (auto text = http::StatusErrorText(response)) errorText = std::move(*text);
  }
  return statusOk;
}

std::string SimpleHttp::Body() const {
  if (!statusOk) return "";
  return http::DecodeResponseBody(response).value_or("");
}

CommHttp::CommHttp(std::string hostName, std::string portText, timeval connectLimit,
                   timeval transferLimit)
    : SimpleHttp(std::move(hostName), std::move(portText), connectLimit, transferLimit) {}

void CommHttp::Fail(const std::string& text) {
  errorText += text;
  Close();
}

void CommHttp::Connect() {
  os::UniqueFd socket = http::OpenTcpSocket();
  if (!socket) {
    errorText += http::WinsockErrorText();
    return;
  }
  socketHandle = std::move(socket);
  if (!http::SetNonBlocking(socketHandle.Get(), true)) return Fail(http::WinsockErrorText());

  const bool literal = !host.empty() && host.find_first_not_of(".0123456789") == std::string::npos;
  const auto address = literal ? http::ParseDottedAddress(host) : http::ResolveHostName(host);
  if (!address) return Fail(http::WinsockErrorText());

  const int rc = http::ConnectTo(socketHandle.Get(), *address, base::Atoi(port));
  if (rc == 0) return;
  if (rc < 0) return Fail(http::WinsockErrorText());

  const std::uint64_t t0 = os::TickCount();
  const int ready = http::WaitForSocket(socketHandle.Get(), POLLOUT, ToWaitMs(remainingTime));
  if (ready < 0) return Fail(http::WinsockErrorText());
  // The budget ran out: say so, rather than repeating the would-block code of the connect.
  if (ready == 0) return Fail(kTimeOut);
  // Writable also means a connect that failed (refused, unreachable); Winsock would have kept
  // waiting for it, here the reason is known at once.
  if (http::PendingSocketError(socketHandle.Get()) != 0) return Fail(http::WinsockErrorText());
  if (!Charge(remainingTime, os::TickCount() - t0)) return Fail(kTimeOut);
}

void CommHttp::Send() {
  if (request.empty() || !socketHandle) return;
  const long long sent = http::SendOnce(socketHandle.Get(), request);
  if (sent != static_cast<long long>(request.size())) Fail(http::WinsockErrorText());
}

void CommHttp::Receive() {
  char buffer[kReceiveChunk];
  while (socketHandle) {
    const std::uint64_t t0 = os::TickCount();
    const int ready = http::WaitForSocket(socketHandle.Get(), POLLIN, ToWaitMs(remainingTime));
    if (ready < 0) return Fail(http::WinsockErrorText());
    if (ready == 0) return Fail(kTimeOut);
    const std::uint64_t t1 = os::TickCount();
    const long long n = http::ReceiveOnce(socketHandle.Get(), buffer, sizeof buffer);
    if (n < 0) return Fail(http::WinsockErrorText());
    if (n == 0) return;  // the server closed: the whole response is here
    response.append(buffer, static_cast<std::size_t>(n));
    // A server that keeps sending never runs out the budget below: the size bound ends it.
    if (response.size() > http::kMaxResponseBytes)
      return Fail(http::WinsockErrorText(http::kWsaEnobufs));
    // Only the time spent waiting counts against the budget.
    if (!Charge(remainingTime, t1 - t0)) return Fail(kTimeOut);
  }
}

void CommHttp::Close() {
  socketHandle.Reset();
}

bool RunTransfer(SimpleHttp& http) {
  http.Connect();
  if (!http.socketHandle) return false;
  if (http.transferTimeout.tv_sec != 0 || http.transferTimeout.tv_usec != 0)
    http.remainingTime = http.transferTimeout;
  http.Send();
  if (http.socketHandle) http.Receive();
  if (!http.socketHandle) return false;
  http.Close();
  return http.CheckStatus();
}

}  // namespace NetModel
