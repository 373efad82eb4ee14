// One HTTP GET of a byte range, as a protocol client without socket code: CreateRequest gives
// the bytes to send, ReceiveReply takes what arrived, HandleTimeout checks the time limits. The
// clock (milliseconds) is passed in, so tests drive time themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "p2p/net/http_response.h"
#include "p2p/net/http_url.h"

namespace p2p {

struct ByteRange {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;  // inclusive; none for "to the end"
};

// The request line and head our mirrors get, byte for byte.
std::string BuildGetRequest(const HttpUrl& url, const ByteRange& range);

struct HttpLimits {
  std::uint32_t headerMs = 10000;  // from the request to the end of the response head
  std::uint32_t bodyMs = 30000;    // longest wait for the next body bytes
};

class HttpFetch {
 public:
  enum class Result {
    kMore,      // waiting for bytes
    kDone,      // the whole range arrived
    kRedirect,  // a 3xx with "Location:"; see Location()
    kTimeout,   // Error() is "recv_header timeout." or "recv_body timeout."
    kFail,      // Error() says why
  };

  HttpFetch(HttpUrl url, ByteRange range, HttpLimits limits);

  std::string CreateRequest(std::uint64_t nowMs);
  // `bytes` empty means the server closed the connection. Body bytes of the range are appended
  // to `body`.
  Result ReceiveReply(std::string_view bytes, std::uint64_t nowMs, std::string& body);
  Result HandleTimeout(std::uint64_t nowMs);
  // When HandleTimeout next has something to say.
  std::uint64_t Deadline() const;

  const HttpResponseParser& Response() const { return parser_; }
  const std::string& Location() const { return parser_.Location(); }
  const std::string& Error() const { return error_; }
  // Whether the connection may carry the next request.
  bool Reusable() const { return done_ && responseDone_ && parser_.KeepAlive(); }

 private:
  Result Fail(std::string error);
  Result CheckHead();

  HttpUrl url_;
  ByteRange range_;
  HttpLimits limits_;
  HttpResponseParser parser_;
  std::uint64_t requestAt_ = 0;
  std::uint64_t lastDataAt_ = 0;
  std::uint64_t received_ = 0;  // body bytes kept
  bool headChecked_ = false;
  bool done_ = false;
  bool responseDone_ = false;
  std::string scratch_;
  std::string error_;
};

}  // namespace p2p
