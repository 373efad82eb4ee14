/*
 * Parses an HTTP/1.x response incrementally. Feed collects the head up to the blank line, reads
 * the status and the few headers it knows, then picks a body mode: none, fixed length, chunked, or
 * up to the close. A state machine then runs over whatever bytes arrive, appending decoded body
 * bytes to the caller's string. State persists between feeds, so the end marker, a chunk-size line
 * or the body may be split anywhere across reads. FeedEnd turns a close into either the end of an
 * until-close body or an error, and after kDone or kError Feed ignores further bytes.
 */
#include "p2p/net/http_response.h"

#include <algorithm>
#include <cctype>

#include "base/text_trim.h"
#include "p2p/torrent/xml_numbers.h"

namespace p2p {
namespace {

// Compares case-insensitively; the casts to unsigned char keep tolower defined for bytes above
// 127.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// Blanks on both sides, and the CR of a CR LF line end.
std::string_view Trim(std::string_view text) {
  return base::TrimBack(base::TrimFront(text, " \t"), " \t\r");
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (StartsWithNoCase(text.substr(i), word)) return true;
  }
  return false;
}

}  // namespace

HttpResponseParser::Status HttpResponseParser::Fail(std::string error) {
  error_ = std::move(error);
  state_ = State::kError;
  return Status::kError;
}

HttpResponseParser::Status HttpResponseParser::Current() const {
  if (state_ == State::kDone) return Status::kDone;
  if (state_ == State::kError) return Status::kError;
  return Status::kNeedMore;
}

// For "HTTP/1.1 206 Partial Content", character 8 is the space, characters 9 to 11 give 206, and
// character 7 being '1' defaults to keep-alive; lines shorter than 12 characters are rejected.
bool HttpResponseParser::ParseHead() {
  std::string_view head = head_;
  const std::size_t firstEnd = head.find("\r\n");
  const std::string_view statusLine = head.substr(0, firstEnd);
  if (!StartsWithNoCase(statusLine, "HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ')
    return false;
  const auto code = ParseUnsigned(statusLine.substr(9, 3), 999);
  if (!code || *code < 100) return false;
  code_ = static_cast<int>(*code);
  keepAlive_ = statusLine[7] != '0';  // HTTP/1.0 closes unless told otherwise
  // head_ was cut to end with "\r\n", so the status line's end is always found.
  head.remove_prefix(firstEnd + 2);
  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
    const std::size_t colon = line.find(':');
    // Lines without a colon are skipped rather than rejected.
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    // The length check makes names such as "Content-Length-X" not match, while case is ignored.
    if (StartsWithNoCase(name, "Content-Length") && name.size() == 14) {
      const auto length = ParseUnsigned(value, UINT64_MAX);
      // Repeated Content-Length headers must agree; a second, different value fails the head.
      if (!length || (contentLength_ && *contentLength_ != *length)) return false;
      contentLength_ = *length;
    } else if (StartsWithNoCase(name, "Connection") && name.size() == 10) {
      // When both words appear, keep-alive wins because it is checked second.
      if (ContainsNoCase(value, "close")) keepAlive_ = false;
      if (ContainsNoCase(value, "keep-alive")) keepAlive_ = true;
    } else if (StartsWithNoCase(name, "Transfer-Encoding") && name.size() == 17) {
      chunked_ = ContainsNoCase(value, "chunked");
    } else if (StartsWithNoCase(name, "Location") && name.size() == 8) {
      location_ = std::string(value);
    }
  }
  return true;
}

HttpResponseParser::Status HttpResponseParser::Feed(std::string_view bytes, std::string& body) {
  while (!bytes.empty() && state_ != State::kDone && state_ != State::kError) {
    switch (state_) {
      case State::kHead: {
        // The end marker may straddle two feeds, so search from a little before the new bytes.
        const std::size_t before = head_.size();
        // Backing up three bytes finds a marker split across feeds, for example "\r\n\r" at the
        // end of one feed and "\n" at the start of the next.
        const std::size_t searchFrom = before < 3 ? 0 : before - 3;
        // At most maxHead_+4 bytes are stored, enough for a marker right at the limit; bytes
        // beyond that are not kept.
        head_.append(bytes.substr(0, std::min(bytes.size(), maxHead_ + 4 - before)));
        const std::size_t end = head_.find("\r\n\r\n", searchFrom);
        if (end == std::string::npos) {
          if (head_.size() > maxHead_) return Fail("response head too long");
          return Status::kNeedMore;
        }
        // end+4-before is how many of the new bytes belong to the head; for example, before 10 and
        // end 8 means 2, and the rest stays in `bytes` for the body.
        bytes.remove_prefix(end + 4 - before);
        // Keeps the CRLF of the last header line and drops the blank line.
        head_.resize(end + 2);
        if (!ParseHead()) return Fail("malformed response head");
        // 1xx, 204 and 304 responses carry no body, so the parse ends with the head.
        if (code_ == 204 || code_ == 304 || (code_ >= 100 && code_ < 200)) {
          state_ = State::kDone;
        } else if (chunked_) {
          state_ = State::kChunkSize;
        } else if (contentLength_) {
          remaining_ = *contentLength_;
          state_ = remaining_ == 0 ? State::kDone : State::kBody;
        } else {
          untilClose_ = true;
          keepAlive_ = false;
          state_ = State::kBody;
        }
        break;
      }
      case State::kBody:
      case State::kChunkData: {
        // An until-close body takes everything; a sized body or chunk takes at most what remains
        // of it.
        const std::size_t take =
            untilClose_ && state_ == State::kBody
                ? bytes.size()
                : static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size()));
        body.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (untilClose_ && state_ == State::kBody) break;
        remaining_ -= take;
        // A sized body ends here, while a finished chunk must still be followed by its CRLF.
        if (remaining_ == 0) state_ = state_ == State::kBody ? State::kDone : State::kChunkEnd;
        break;
      }
      case State::kChunkSize:
      case State::kChunkEnd:
      case State::kTrailer: {
        // A line may span several feeds, so it collects in line_ until a '\n' arrives; Trim then
        // drops the CR.
        const std::size_t newline = bytes.find('\n');
        line_.append(bytes.substr(0, newline));
        // The limit also applies while the line is incomplete, so a line that never ends cannot
        // grow without bound.
        if (line_.size() > 1024) return Fail("chunk line too long");
        if (newline == std::string_view::npos) return Status::kNeedMore;
        bytes.remove_prefix(newline + 1);
        std::string_view line = Trim(line_);
        if (state_ == State::kChunkEnd) {
          if (!line.empty()) return Fail("chunk not followed by CRLF");
          state_ = State::kChunkSize;
        } else if (state_ == State::kTrailer) {
          // Trailer lines are read and ignored until the empty line.
          if (line.empty()) state_ = State::kDone;
        } else {
          // Extensions after ';' are ignored; at most 15 hex digits keeps the size below 2^60, and
          // "1a3" gives 1*256+10*16+3 = 419.
          line = line.substr(0, line.find(';'));
          std::uint64_t size = 0;
          if (line.empty() || line.size() > 15) return Fail("bad chunk size");
          for (char c : line) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return Fail("bad chunk size");
            size = size * 16 + static_cast<std::uint64_t>(
                                   std::isdigit(static_cast<unsigned char>(c))
                                       ? c - '0'
                                       : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
          }
          remaining_ = size;
          state_ = size == 0 ? State::kTrailer : State::kChunkData;
        }
        line_.clear();
        break;
      }
      case State::kDone:
      case State::kError:
        break;
    }
  }
  return Current();
}

HttpResponseParser::Status HttpResponseParser::FeedEnd() {
  // A body read up to the close ends normally here.
  if (state_ == State::kBody && untilClose_) state_ = State::kDone;
  if (state_ == State::kDone || state_ == State::kError) return Current();
  return Fail(state_ == State::kHead ? "connection closed before the response head"
                                     : "connection closed in the middle of the body");
}

}  // namespace p2p
