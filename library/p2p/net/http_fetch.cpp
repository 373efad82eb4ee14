/*
 * Drives one ranged GET through HttpResponseParser. CreateRequest records the start time and
 * builds the request. ReceiveReply feeds each read to the parser, checks the status once the head
 * is complete, and trims body bytes to the requested range. HandleTimeout compares the clock with
 * Deadline, and after done or a failure ReceiveReply keeps repeating that result.
 */
#include "p2p/net/http_fetch.h"

#include <algorithm>

namespace p2p {

// The path is stored without its leading "/", so one is added; first 100 and last 199 give
// "bytes=100-199", and no last gives "bytes=100-".
std::string BuildGetRequest(const HttpUrl& url, const ByteRange& range) {
  const std::string host = url.HostHeader();
  std::string rangeText = std::to_string(range.first) + "-";
  if (range.last) rangeText += std::to_string(*range.last);
  return "GET /" + url.path + " HTTP/1.1\r\nHost: " + host +
         "\r\nAccept: */*\r\nPragma: no-cache\r\nCache-Control: no-cache\r\nReferer: http://" +
         host + "/\r\nRange: bytes=" + rangeText + "\r\nConnection: Keep-Alive\r\n\r\n";
}

HttpFetch::HttpFetch(HttpUrl url, ByteRange range, HttpLimits limits)
    : url_(std::move(url)), range_(range), limits_(limits) {}

std::string HttpFetch::CreateRequest(std::uint64_t nowMs) {
  // Both times start at the request, so the body timer also runs from here until the first bytes
  // arrive.
  requestAt_ = nowMs;
  lastDataAt_ = nowMs;
  return BuildGetRequest(url_, range_);
}

HttpFetch::Result HttpFetch::Fail(std::string error) {
  error_ = std::move(error);
  // Clearing done_ also makes Reusable false.
  done_ = false;
  return Result::kFail;
}

HttpFetch::Result HttpFetch::CheckHead() {
  headChecked_ = true;
  const int code = parser_.Code();
  // A 3xx without a Location falls through to the status failure below.
  if (code >= 300 && code < 400 && !parser_.Location().empty()) return Result::kRedirect;
  // A 200 carries the whole file: usable only when the range starts at 0, and then cut to it.
  if (code == 206 || (code == 200 && range_.first == 0)) return Result::kMore;
  return Fail("HTTP status " + std::to_string(code));
}

HttpFetch::Result HttpFetch::ReceiveReply(std::string_view bytes, std::uint64_t nowMs,
                                          std::string& body) {
  if (done_) return Result::kDone;
  if (!error_.empty()) return Result::kFail;
  // Any arrival, including the close, restarts the body timer.
  lastDataAt_ = nowMs;
  scratch_.clear();
  const HttpResponseParser::Status status =
      bytes.empty() ? parser_.FeedEnd() : parser_.Feed(bytes, scratch_);
  if (parser_.HeadDone() && !headChecked_) {
    const Result head = CheckHead();
    if (head != Result::kMore) return head;
  }
  // First 100 and last 199 want 100 bytes; an open range wants UINT64_MAX, so only the parser's
  // end finishes it.
  const std::uint64_t wanted =
      range_.last ? *range_.last - range_.first + 1 : UINT64_MAX;  // bytes of the range
  const std::uint64_t keep = std::min<std::uint64_t>(scratch_.size(), wanted - received_);
  // Otherwise the body is trimmed: with 70 bytes kept, 100 wanted and 40 arriving, only 30 are
  // appended.
  if (body.empty() && keep == scratch_.size()) {
    body.swap(scratch_);  // the usual case: no second copy of every received byte
  } else {
    body.append(scratch_, 0, static_cast<std::size_t>(keep));
  }
  received_ += keep;
  if (status == HttpResponseParser::Status::kError) return Fail(parser_.Error());
  if (received_ == wanted || status == HttpResponseParser::Status::kDone) {
    // A response that ended before a closed range was filled fails; an open range is done whenever
    // the response is.
    if (received_ != wanted && range_.last) return Fail("response shorter than the range");
    done_ = true;
    // The rest of a whole-file 200 is not ours; that connection cannot carry another request.
    responseDone_ = status == HttpResponseParser::Status::kDone;
    return Result::kDone;
  }
  return Result::kMore;
}

std::uint64_t HttpFetch::Deadline() const {
  // Before the head, the limit is fixed from the request; a request at 5000 ms with headerMs 10000
  // gives 15000. After the head, the limit slides with each arrival.
  return parser_.HeadDone() ? lastDataAt_ + limits_.bodyMs : requestAt_ + limits_.headerMs;
}

HttpFetch::Result HttpFetch::HandleTimeout(std::uint64_t nowMs) {
  if (done_) return Result::kDone;
  // A wakeup before the deadline, such as one caused by a stop, keeps waiting.
  if (nowMs < Deadline()) return Result::kMore;
  error_ = parser_.HeadDone() ? "recv_body timeout." : "recv_header timeout.";
  return Result::kTimeout;
}

}  // namespace p2p
