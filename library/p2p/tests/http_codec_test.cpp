/*
 * These tests check the network-free HTTP pieces: the request text from BuildGetRequest, URL
 * parsing, joining and redirect resolution, HttpResponseParser fed a reply in two pieces, and
 * HttpFetch. HttpFetch takes its clock as millisecond arguments. CreateRequest(now) comes first;
 * ReceiveReply and HandleTimeout then take later times. The Result values, together with Reusable,
 * say whether the fetch ended and whether its connection can carry another request.
 */
#include <optional>

#include <gtest/gtest.h>

#include "p2p/net/http_fetch.h"
#include "p2p/net/http_response.h"
#include "p2p/net/http_url.h"

namespace {

using p2p::ByteRange;
using p2p::HttpFetch;
using p2p::HttpResponseParser;

// The Referer header is the scheme, host and port followed by "/". The closed range {5, 9} becomes
// "bytes=5-9" and the open range {7, nullopt} becomes "bytes=7-". A URL with no path requests "/",
// and the Host header carries the port only when the URL has one.
TEST(HttpRequest, IsTheExactRequestWithOpenAndClosedRanges) {
  const auto url = p2p::ParseHttpUrl("http://mirror.test:8080/base/a.pak");
  ASSERT_TRUE(url);
  EXPECT_EQ(p2p::BuildGetRequest(*url, {5, 9}),
            "GET /base/a.pak HTTP/1.1\r\nHost: mirror.test:8080\r\nAccept: */*\r\n"
            "Pragma: no-cache\r\nCache-Control: no-cache\r\nReferer: http://mirror.test:8080/\r\n"
            "Range: bytes=5-9\r\nConnection: Keep-Alive\r\n\r\n");
  const auto plain = p2p::ParseHttpUrl("http://m.test");
  ASSERT_TRUE(plain);
  EXPECT_EQ(p2p::BuildGetRequest(*plain, {7, std::nullopt}).substr(0, 36),
            "GET / HTTP/1.1\r\nHost: m.test\r\nAccept");
  EXPECT_NE(p2p::BuildGetRequest(*plain, {7, std::nullopt}).find("Range: bytes=7-\r\n"),
            std::string::npos);
}

// Parsing rejects https, an empty host and a port above 65535. JoinUrl turns backslashes into
// slashes and adds exactly one slash between base and name. It percent-encodes space, ?, #, %, CR,
// LF and each UTF-8 byte, so a name cannot add a header line to the request.
TEST(HttpUrl, ParsesAndJoinsSafely) {
  EXPECT_FALSE(p2p::ParseHttpUrl("https://x/"));
  EXPECT_FALSE(p2p::ParseHttpUrl("http://:80/"));
  EXPECT_FALSE(p2p::ParseHttpUrl("http://x:99999/"));
  EXPECT_EQ(p2p::JoinUrl("http://m/p", "data\\a b.pak"), "http://m/p/data/a%20b.pak");
  EXPECT_EQ(p2p::JoinUrl("http://m/p/", "x?y#z%"), "http://m/p/x%3Fy%23z%25");
  EXPECT_EQ(p2p::JoinUrl("http://m/", "角"), "http://m/%E8%A7%92");
  EXPECT_EQ(p2p::JoinUrl("http://m/", "a\r\nHost: evil"), "http://m/a%0D%0AHost:%20evil");
}

// Absolute http and https locations are kept as written; https is turned away later, since there
// is no TLS. A scheme-relative location takes http, a path keeps the current host and port, and a
// relative name replaces the last segment. Any other scheme gives nullopt.
TEST(HttpUrl, RedirectsResolveAgainstTheCurrentUrl) {
  const p2p::HttpUrl current = *p2p::ParseHttpUrl("http://m:8080/zuzod/p/x.data");
  const struct {
    const char* location;
    std::optional<std::string> url;
  } cases[] = {
      {"http://other/a", "http://other/a"},
      {"HTTPS://other/a", "HTTPS://other/a"},  // refused later: no TLS here
      {"//cdn/a", "http://cdn/a"},
      {"/a/b", "http://m:8080/a/b"},
      {"y.data", "http://m:8080/zuzod/p/y.data"},
      {"ftp://other/a", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:x", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(p2p::ResolveRedirect(current, c.location), c.url) << c.location;
}

// When closeAfter is set, the peer closes after the bytes, so FeedEnd ends the reply. The body and
// keepAlive are checked only for replies that reach kDone.
struct ResponseCase {
  const char* what;
  std::string bytes;
  bool closeAfter;
  HttpResponseParser::Status status;
  std::string body;
  bool keepAlive;
};

TEST(HttpResponse, ParsesBodiesFedInAnySplit) {
  // Content-Length 5 stops before "EXTRA". Chunk sizes are hex (3 and A = 10); the ";x=y"
  // extension and the trailer are skipped. HTTP/1.0 without a length reads until close and is not
  // kept alive. Five of ten promised bytes then a close is kError, and so are two Content-Length
  // headers and a chunk size "zz".
  const ResponseCase cases[] = {
      {"length", "HTTP/1.1 206 Partial\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false,
       HttpResponseParser::Status::kDone, "hello", true},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\nA\r\n0123456789\r\n"
       "0\r\nTrailer: 1\r\n\r\n",
       false, HttpResponseParser::Status::kDone, "abc0123456789", true},
      {"to close", "HTTP/1.0 200 OK\r\n\r\nall of it", true, HttpResponseParser::Status::kDone,
       "all of it", false},
      {"close header", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", false,
       HttpResponseParser::Status::kDone, "ok", false},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", true,
       HttpResponseParser::Status::kError, "short", true},
      {"bad status", "HTTX/1.1 200 OK\r\n\r\n", false, HttpResponseParser::Status::kError, "",
       true},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", false,
       HttpResponseParser::Status::kError, "", true},
      {"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
       HttpResponseParser::Status::kError, "", true},
  };
  for (const ResponseCase& c : cases) {
    // Every split point, so a head or chunk line cut between two reads is covered.
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      HttpResponseParser parser;
      std::string body;
      auto status = parser.Feed(std::string_view(c.bytes).substr(0, split), body);
      if (status == HttpResponseParser::Status::kNeedMore)
        status = parser.Feed(std::string_view(c.bytes).substr(split), body);
      if (c.closeAfter && status == HttpResponseParser::Status::kNeedMore)
        status = parser.FeedEnd();
      EXPECT_EQ(status, c.status) << c.what << " split " << split;
      if (c.status == HttpResponseParser::Status::kDone) {
        EXPECT_EQ(body, c.body) << c.what << " split " << split;
        EXPECT_EQ(parser.KeepAlive(), c.keepAlive) << c.what;
      }
    }
  }
}

// The header name "location" is matched regardless of case.
TEST(HttpResponse, ReadsLocationAndRefusesAnEndlessHead) {
  HttpResponseParser parser;
  std::string body;
  EXPECT_EQ(
      parser.Feed("HTTP/1.1 302 Found\r\nlocation: http://b/x\r\nContent-Length: 0\r\n\r\n", body),
      HttpResponseParser::Status::kDone);
  EXPECT_EQ(parser.Code(), 302);
  EXPECT_EQ(parser.Location(), "http://b/x");
  // The parser is capped at a 64-byte head. The 17-byte status line plus 100 bytes with no blank
  // line exceeds it, so the parser fails instead of waiting for more.
  HttpResponseParser endless(64);
  EXPECT_EQ(endless.Feed("HTTP/1.1 200 OK\r\n" + std::string(100, 'x'), body),
            HttpResponseParser::Status::kError);
}

class HttpFetchTest : public testing::Test {
 protected:
  HttpFetch Make(ByteRange range) {
    // As the timeout test shows, the limits are 3000 ms for the head and 30000 ms between body
    // arrivals.
    return HttpFetch(*p2p::ParseHttpUrl("http://m/f"), range, p2p::HttpLimits{3000, 30000});
  }
};

// The request goes out at 1000, so the head deadline is 4000: 3999 is still kMore. Each body
// arrival restarts the 30000 ms window: bytes at 2000 and 31999 give a deadline of 61999. Bytes
// received before the timeout stay in the body.
TEST_F(HttpFetchTest, TimeLimitsFollowTheInjectedClock) {
  HttpFetch fetch = Make({0, 9});
  fetch.CreateRequest(1000);
  EXPECT_EQ(fetch.HandleTimeout(3999), HttpFetch::Result::kMore);
  EXPECT_EQ(fetch.HandleTimeout(4000), HttpFetch::Result::kTimeout);
  EXPECT_EQ(fetch.Error(), "recv_header timeout.");

  HttpFetch slow = Make({0, 9});
  slow.CreateRequest(0);
  std::string body;
  EXPECT_EQ(slow.ReceiveReply("HTTP/1.1 206 P\r\nContent-Length: 10\r\n\r\n01", 2000, body),
            HttpFetch::Result::kMore);
  EXPECT_EQ(slow.HandleTimeout(31999), HttpFetch::Result::kMore);
  EXPECT_EQ(slow.ReceiveReply("234", 31999, body), HttpFetch::Result::kMore);
  EXPECT_EQ(slow.HandleTimeout(61998), HttpFetch::Result::kMore);
  EXPECT_EQ(slow.HandleTimeout(61999), HttpFetch::Result::kTimeout);
  EXPECT_EQ(slow.Error(), "recv_body timeout.");
  EXPECT_EQ(body, "01234");
}

// A 200 answer is accepted only for a range starting at 0, and its body is cut to the range. It
// stays reusable only if the whole body has already arrived; with 9 bytes promised and 5 received,
// the rest would still follow on the connection. A short 206 fails but keeps the bytes it got, and
// a redirect is never reusable.
TEST_F(HttpFetchTest, StatusAndLengthDecideTheResult) {
  struct Case {
    const char* what;
    ByteRange range;
    std::string reply;
    HttpFetch::Result result;
    std::string body;
    bool reusable;
  } cases[] = {
      {"206 range",
       {2, 4},
       "HTTP/1.1 206 P\r\nContent-Length: 3\r\n\r\ncde",
       HttpFetch::Result::kDone,
       "cde",
       true},
      {"200 from 0 is cut",
       {0, 1},
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde",
       HttpFetch::Result::kDone,
       "ab",
       true},
      {"rest of a 200 still to come",
       {0, 1},
       "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabcde",
       HttpFetch::Result::kDone,
       "ab",
       false},
      {"200 for a later range",
       {2, 4},
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde",
       HttpFetch::Result::kFail,
       "",
       false},
      {"not found",
       {0, 4},
       "HTTP/1.1 404 NF\r\nContent-Length: 0\r\n\r\n",
       HttpFetch::Result::kFail,
       "",
       false},
      {"short",
       {0, 4},
       "HTTP/1.1 206 P\r\nContent-Length: 2\r\n\r\nab",
       HttpFetch::Result::kFail,
       "ab",
       false},
      {"redirect",
       {0, 4},
       "HTTP/1.1 301 M\r\nLocation: http://n/f\r\nContent-Length: 0\r\n\r\n",
       HttpFetch::Result::kRedirect,
       "",
       false},
      {"open range",
       {0, std::nullopt},
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nxyz",
       HttpFetch::Result::kDone,
       "xyz",
       true},
  };
  for (const Case& c : cases) {
    HttpFetch fetch = Make(c.range);
    fetch.CreateRequest(0);
    std::string body;
    // The reply arrives at time 1, well inside the head limit, so only the status and length
    // decide the result.
    EXPECT_EQ(fetch.ReceiveReply(c.reply, 1, body), c.result) << c.what;
    EXPECT_EQ(body, c.body) << c.what;
    EXPECT_EQ(fetch.Reusable(), c.reusable) << c.what;
  }
}

}  // namespace
