// Reads an HTTP/1.1 response from bytes as they arrive: the head (status, "Content-Length:",
// "Connection:", "Transfer-Encoding", "Location:"), then the body by length, by chunks or up to
// the server's close. No socket code; the caller feeds what it received.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace p2p {

class HttpResponseParser {
 public:
  enum class Status { kNeedMore, kDone, kError };

  explicit HttpResponseParser(std::size_t maxHeadBytes = 16 * 1024) : maxHead_(maxHeadBytes) {}

  // Takes received bytes and appends the decoded body bytes to `body`. Bytes after the end of
  // the response are ignored (our requests are not pipelined).
  Status Feed(std::string_view bytes, std::string& body);
  // The connection closed: a body read up to the close ends here; anything else is cut short.
  Status FeedEnd();

  bool HeadDone() const { return state_ > State::kHead; }
  int Code() const { return code_; }
  const std::string& Head() const { return head_; }
  std::optional<std::uint64_t> ContentLength() const { return contentLength_; }
  bool Chunked() const { return chunked_; }
  // False when the server said "Connection: close" or the body ran to the close.
  bool KeepAlive() const { return keepAlive_; }
  const std::string& Location() const { return location_; }
  const std::string& Error() const { return error_; }

 private:
  enum class State { kHead, kBody, kChunkSize, kChunkData, kChunkEnd, kTrailer, kDone, kError };

  Status Fail(std::string error);
  bool ParseHead();
  Status Current() const;

  std::size_t maxHead_;
  State state_ = State::kHead;
  std::string head_;
  std::string line_;  // a chunk-size or trailer line being collected
  int code_ = 0;
  std::optional<std::uint64_t> contentLength_;
  std::uint64_t remaining_ = 0;  // body or chunk bytes still to come
  bool chunked_ = false;
  bool untilClose_ = false;
  bool keepAlive_ = true;
  std::string location_;
  std::string error_;
};

}  // namespace p2p
