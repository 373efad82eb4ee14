#include "http/plain_fetch.h"

#include <poll.h>
#include <sys/socket.h>

#include <cctype>

#include "app/log_file.h"
#include "http/http_response.h"

namespace http {

namespace {

constexpr std::size_t kReceiveChunk = 4096;
constexpr long long kConnectWaitMs = 1000;

}  // namespace

Socket ConnectTcp(const std::string& host, int port) {
  const bool byName = !host.empty() && std::isalpha(static_cast<unsigned char>(host[0]));
  const auto address = byName ? ResolveHostName(host) : ParseDottedAddress(host);
  if (!address) return Socket();
  Socket socket = OpenTcpSocket();
  if (!socket.Valid()) return socket;
  const int off = 0;
  if (!SetNonBlocking(socket.Get(), false) ||
      setsockopt(socket.Get(), SOL_SOCKET, SO_KEEPALIVE, &off, sizeof off) != 0) {
    return Socket();
  }
  const int rc = ConnectTo(socket.Get(), *address, port);
  if (rc < 0) return Socket();
  // A blocking connect waits as long as the system lets it; only a connect that reports
  // would-block gets the one-second wait.
  if (rc == 1 && WaitForSocket(socket.Get(), POLLOUT, kConnectWaitMs) != 1) return Socket();
  if (PendingSocketError(socket.Get()) != 0) return Socket();
  return socket;
}

Socket ConnectTcpWithFallback(const std::string& host, int port) {
  Socket socket = ConnectTcp(host, port);
  if (!socket.Valid()) socket = ConnectTcp(host, kFallbackPort);
  return socket;
}

PlainFetchResult PlainFetch(const std::string& url, std::string& body) {
  std::string host;
  std::string path;
  int port = 80;
  SplitHttpUrl(url, host, path, port);
  Socket socket = ConnectTcpWithFallback(host, port);
  if (!socket.Valid()) return PlainFetchResult::kNotConnected;

  const std::string request = BuildGetRequest(host, path);
  if (SendOnce(socket.Get(), request) != static_cast<long long>(request.size()))
    return PlainFetchResult::kShortSend;

  std::string response;
  char buffer[kReceiveChunk];
  for (;;) {
    const long long n = ReceiveOnce(socket.Get(), buffer, sizeof buffer);
    if (n <= 0) break;
    response.append(buffer, static_cast<std::size_t>(n));
  }
  socket.Close();

  if (!ResponseIsOk(response)) return PlainFetchResult::kBadStatus;
  if (!ExtractBody(response)) return PlainFetchResult::kBadBody;
  body = std::move(response);
  return PlainFetchResult::kOk;
}

bool PlainGet(const std::string& url, std::string& body) {
  const PlainFetchResult result = PlainFetch(url, body);
  if (result == PlainFetchResult::kShortSend) app::LogInfo("发送HTTP请求失败");
  return result == PlainFetchResult::kOk;
}

}  // namespace http
