// The downloader's own HTTP/1.1 client: runs HttpFetch over a TCP socket and keeps the
// connection for the next request to the same server. One client per thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "os/unique_fd.h"
#include "p2p/net/http_fetch.h"
#include "p2p/net/rate_limiter.h"

namespace p2p {

enum class HttpOutcome {
  kOk,
  kRefuse,     // no connection could be made
  kTimeout,    // a time limit ran out; the error names which
  kFail,       // anything else; the error says what
  kInterrupt,  // the sink stopped the transfer
};

struct HttpAnswer {
  HttpOutcome outcome = HttpOutcome::kFail;
  std::string error;
  std::string head;  // the response head as received, for the failure logs
};

class HttpClient {
 public:
  // Receives body bytes as they arrive; false stops the transfer.
  using Sink = std::function<bool(std::string_view)>;

  HttpClient() = default;
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The most redirects one request follows.
  static constexpr int kMaxRedirects = 3;

  // GETs `range` of `url`, following up to kMaxRedirects redirects to other http URLs.
  HttpAnswer Get(const std::string& url, const ByteRange& range, const HttpLimits& limits,
                 const Sink& sink);
  void Close();
  // While `*flag` is set, connects and waits for data end at once (outcome kInterrupt). The flag
  // must outlive the client's requests.
  void SetCancel(const std::atomic<bool>* flag) { cancel_ = flag; }
  // Received bytes are charged to `limiter` and reading pauses as it says. It must outlive the
  // client's requests; nullptr for none.
  void SetRateLimiter(RateLimiter* limiter) { limiter_ = limiter; }

 private:
  HttpAnswer GetOnce(const HttpUrl& url, const ByteRange& range, const HttpLimits& limits,
                     const Sink& sink, std::string& redirect);
  bool Connect(const HttpUrl& url, std::uint32_t timeoutMs, std::string& error);

  // Waits `ms` in short steps; false when cancelled meanwhile.
  bool Pause(std::uint64_t ms) const;

  const std::atomic<bool>* cancel_ = nullptr;
  RateLimiter* limiter_ = nullptr;
  os::UniqueFd fd_;
  std::string host_;
  std::uint16_t port_ = 0;
};

}  // namespace p2p
