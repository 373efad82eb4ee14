/*
 * Pins down the response helpers of the http library with table-driven cases: splitting an http
 * URL into host, path and port, building the GET request, judging the status line, and cutting off
 * the header and inflating a gzip body. Each table row runs under SCOPED_TRACE, so a failing
 * expectation names its case. The gzip inputs are built at run time with http_testing::Gzip, and
 * the size cases are written against http::kMaxBodyBytes, so they follow any change to that bound.
 */
#include "http/http_response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gzip_test_data.h"
#include "http/gzip_body.h"

namespace {

using http_testing::Gzip;

// One row of the URL table: the input, then the host, path and port expected after the split; a
// port of -7 means the call must leave the port as it found it.
struct UrlCase {
  const char* url;
  const char* host;
  const char* path;
  int port;
};

TEST(SplitHttpUrl, SplitsHostPathAndPort) {
  const UrlCase cases[] = {
      {"http://update.example/zp/patch_list.txt", "update.example", "/zp/patch_list.txt", 80},
      {"http://update.example:8080/list?x=1", "update.example", "/list?x=1", 8080},
      {"http://10.0.0.7/", "10.0.0.7", "/", 80},
      // The path ends at the first blank.
      {"http://h/a b", "h", "/a", 80},
      // A colon without a number keeps the host part whole and leaves the port alone.
      {"http://h:/x", "h:", "/x", -7},
      {"http://h:abc/x", "h:abc", "/x", -7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::string host = "before";
    std::string path = "before";
    int port = -7;
    http::SplitHttpUrl(c.url, host, path, port);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(port, c.port);
  }
}

TEST(SplitHttpUrl, LeavesEverythingWhenTheUrlDoesNotMatch) {
  for (const char* url : {"https://h/x", "HTTP://h/x", "http://h", "http:///x", "ftp://h/x", ""}) {
    SCOPED_TRACE(url);
    std::string host = "old-host";
    std::string path = "/old";
    int port = 81;
    http::SplitHttpUrl(url, host, path, port);
    EXPECT_EQ(host, "old-host");
    EXPECT_EQ(path, "/old");
    EXPECT_EQ(port, 81);
  }
}

TEST(SplitHttpUrl, CutsLongPartsAsTheFixedBuffersDo) {
  std::string host;
  std::string path;
  int port = 0;
  http::SplitHttpUrl("http://h/" + std::string(3000, 'p'), host, path, port);
  // A 3000-character path comes back as 2047 characters: a 2048-byte buffer less its terminator.
  EXPECT_EQ(path.size(), 2047u);
  // A host part of more than 1023 characters: the path then starts inside it.
  http::SplitHttpUrl("http://" + std::string(1030, 'h') + "/x", host, path, port);
  // The host keeps its first 1023 characters; the 7 left over (1030 - 1023) are read as the start
  // of the path, so seven 'h' come before "/x".
  EXPECT_EQ(host, std::string(1023, 'h'));
  EXPECT_EQ(path, "hhhhhhh/x");
}

TEST(BuildGetRequest, SendsTheHostWithoutPort) {
  // The Host line carries the name alone, and gzip is offered on the request, so the body helpers
  // must handle both plain and compressed answers.
  EXPECT_EQ(http::BuildGetRequest("h.example", "/a?b"),
            "GET /a?b HTTP/1.1\r\nHost: h.example\r\nAccept-Encoding: gzip\r\nConnection: "
            "Close\r\n\r\n");
}

// The expected verdict and, for a refused response, the text the status helper should report,
// which starts with the blank after the protocol version.
struct StatusCase {
  const char* response;
  bool ok;
  const char* errorText;  // nullptr: none
};

TEST(ResponseStatus, AcceptsOnlyTwoHundredOkOnTheStatusLine) {
  // The status line must read "200 OK" exactly: "200 Fine" is refused, and the "200 OK" inside a
  // later header of the 404 case does not count. An empty or non-HTTP response is refused and also
  // gives no error text.
  const StatusCase cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\nbody", true, nullptr},
      {"HTTP/1.0 200 OK\r\n", true, nullptr},
      {"HTTP/1.1 404 Not Found\r\nX: 200 OK\r\n\r\n", false, " 404 Not Found"},
      {"HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\n\r\n", false, " 302 Found"},
      {"HTTP/1.1 500 Internal Server Error\n\n", false, " 500 Internal Server Error"},
      {"HTTP/1.1 200 Fine\r\n\r\n", false, " 200 Fine"},
      {"", false, nullptr},
      {"garbage\r\n", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    EXPECT_EQ(http::ResponseIsOk(c.response), c.ok);
    if (c.ok) continue;  // the status text is only taken for a bad status
    const auto text = http::StatusErrorText(c.response);
    if (c.errorText == nullptr) {
      EXPECT_FALSE(text.has_value());
    } else {
      EXPECT_EQ(text.value_or("<none>"), c.errorText);
    }
  }
}

TEST(ResponseBody, SplitsAtTheFirstEmptyLineAndUndoesGzip) {
  const std::string text = "line one\nline two with 100% of it\n";
  const std::string gz = Gzip(text);
  struct Case {
    std::string name;
    std::string response;
    std::optional<std::string> body;
  };
  // A response whose headers never reach an empty line has no body at all. Plain bytes under a
  // gzip header pass through unchanged, and a chunked body keeps its chunk framing.
  const Case cases[] = {
      {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", "abc"},
      {"empty body", "HTTP/1.1 200 OK\r\n\r\n", ""},
      {"no empty line", "HTTP/1.1 200 OK\r\nX: y\r\n", std::nullopt},
      {"gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + gz, text},
      {"gzip announced, plain sent", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + text,
       text},
      // The header is matched in its exact case only: the compressed bytes come back as they are.
      {"header in another case", "HTTP/1.1 200 OK\r\ncontent-encoding: gzip\r\n\r\n" + gz, gz},
      {"chunked left as it is",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       "3\r\nabc\r\n0\r\n\r\n"},
      {"corrupt gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n\x1f\x8bgarbage",
       std::nullopt},
      {"gzip cut short",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + gz.substr(0, gz.size() - 6),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(http::DecodeResponseBody(c.response), c.body);
    // ExtractBody works in place on a copy: it must report the same success as DecodeResponseBody
    // and, on success, leave only the body in the string.
    std::string response = c.response;
    EXPECT_EQ(http::ExtractBody(response), c.body.has_value());
    if (c.body) {
      EXPECT_EQ(response, *c.body);
    }
  }
}

TEST(GzipBody, ReadsMembersOneAfterTheOtherAndIgnoresTrailingBytes) {
  constexpr std::size_t kMax = http::kMaxBodyBytes;
  // Two gzip members back to back decode to their joined text, bytes after a complete member are
  // dropped, and input shorter than the two-byte gzip magic is taken as plain data. The
  // 200000-byte case needs more than one output buffer.
  EXPECT_EQ(http::DecodeGzipOrPlain(Gzip("first ") + Gzip("second"), kMax), "first second");
  EXPECT_EQ(http::DecodeGzipOrPlain(Gzip("data") + "\r\n", kMax), "data");
  EXPECT_EQ(http::DecodeGzipOrPlain("\x1f", kMax), "\x1f");  // too short for the magic: plain
  const std::string big(200000, 'z');                        // more than one output buffer
  EXPECT_EQ(http::DecodeGzipOrPlain(Gzip(big), kMax), big);
}

TEST(GzipBody, DecodingStopsAtItsBound) {
  // Each member on its own fits; together they pass the bound.
  const std::string member = Gzip(std::string(100000, 'z'));
  struct Case {
    const char* what;
    std::string data;
    std::size_t maxOutput;
    bool decoded;
  };
  // The bound is inclusive and covers all output: 100000 bytes pass a bound of 100000 but not
  // 99999, two such members fail against 150000 although each alone fits, and plain data is held
  // to the same bound.
  const Case cases[] = {
      {"exactly the bound", member, 100000, true},
      {"one byte over", member, 99999, false},
      {"over in the second member", member + member, 150000, false},
      {"plain data over the bound", std::string(11, 'p'), 10, false},
      {"plain data at the bound", std::string(10, 'p'), 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(http::DecodeGzipOrPlain(c.data, c.maxOutput).has_value(), c.decoded);
  }
}

TEST(GzipBody, ASmallBodyThatInflatesPastTheBoundIsNoBody) {
  // About 16 KiB on the wire, one byte more than the bound once inflated.
  const std::string bomb = Gzip(std::string(http::kMaxBodyBytes + 1, '\0'));
  // Keeping the compressed form under 64 KiB makes this a small input with a large output, so the
  // bound must act on the inflated size, not the received size.
  ASSERT_LT(bomb.size(), 64u * 1024);
  EXPECT_EQ(http::DecodeResponseBody("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + bomb),
            std::nullopt);
  // The same zero bytes at exactly kMaxBodyBytes still decode, so that value is the largest body
  // accepted.
  const std::string fits = Gzip(std::string(http::kMaxBodyBytes, '\0'));
  const auto body =
      http::DecodeResponseBody("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + fits);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->size(), http::kMaxBodyBytes);
}

}  // namespace
