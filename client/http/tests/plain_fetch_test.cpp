/*
 * Drives PlainGet, PlainFetch and ConnectTcp against a ScriptedServer on the loopback address;
 * each test starts its own server and checks both the fetch result and what the server saw.
 * PlainGet reports only success, while PlainFetch names the failure (kNotConnected, kTimeOut,
 * kTooLarge, kBadBody), and in every failing case shown the caller's body string stays untouched.
 * Tests on the fixed fallback port hold a FixedPortLock for it, and the time-limit tests shorten
 * the fetch's limit through ShortTimeLimit, which puts the default back when it goes out of scope.
 */
#include "http/plain_fetch.h"

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gzip_test_data.h"
#include "http/http_response.h"
#include "scripted_server.h"

namespace {

using http_testing::FixedPortLock;
using http_testing::ScriptedServer;
using std::chrono::milliseconds;

// A status line and the empty line with no body; tests append whatever body they need.
constexpr const char* kOk = "HTTP/1.1 200 OK\r\n\r\n";

TEST(PlainGet, FetchesTheDecodedBody) {
  const std::string text = "[server]\nname=one\n";
  ScriptedServer server(ScriptedServer::Reply("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" +
                                              http_testing::Gzip(text)));
  ASSERT_TRUE(server.ok()) << server.error();
  std::string body;
  EXPECT_TRUE(http::PlainGet(server.Url("/zp/server.ini"), body));
  EXPECT_EQ(body, text);
  ASSERT_EQ(server.Requests().size(), 1u);
  // The server's port is not part of the Host line, and exactly one request was made.
  EXPECT_EQ(server.Requests()[0],
            "GET /zp/server.ini HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\n"
            "Connection: Close\r\n\r\n");
}

TEST(PlainGet, FailsOnABadStatusOrAMissingEmptyLine) {
  // A 404, a redirect that is not followed, and headers with no closing empty line all fail; each
  // costs one connection, so none of them leads to a retry.
  for (const char* response :
       {"HTTP/1.1 404 Not Found\r\n\r\nmissing", "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n",
        "HTTP/1.1 200 OK\r\n"}) {
    SCOPED_TRACE(response);
    ScriptedServer server(ScriptedServer::Reply(response));
    ASSERT_TRUE(server.ok()) << server.error();
    std::string body = "untouched";
    EXPECT_FALSE(http::PlainGet(server.Url("/"), body));
    EXPECT_EQ(body, "untouched");
    EXPECT_EQ(server.Connections(), 1);
  }
}

TEST(PlainGet, AnUnusableUrlConnectsNowhere) {
  std::string body;
  // None of these URLs splits (no http scheme, no path, empty), so the fetch reports kNotConnected
  // without opening a socket.
  for (const char* url : {"https://127.0.0.1/x", "http://127.0.0.1", ""}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(http::PlainFetch(url, body), http::PlainFetchResult::kNotConnected);
  }
}

TEST(PlainGet, TriesTheFallbackPortOnceWhenTheFirstRefuses) {
  // The lock is taken first because the fallback port is fixed: another test process using it at
  // the same time would see this test's servers.
  FixedPortLock lock(http::kFallbackPort);
  ScriptedServer::Options refuse;
  refuse.mode = ScriptedServer::Mode::kRefuse;
  // A kRefuse server holds a port without listening, so the first connect is refused and the fetch
  // moves to kFallbackPort on the same host; the body read there proves the switch.
  ScriptedServer first(refuse);
  ASSERT_TRUE(first.ok()) << first.error();
  {
    ScriptedServer::Options fallback = ScriptedServer::Reply(std::string(kOk) + "from 38088");
    fallback.port = http::kFallbackPort;
    ScriptedServer second(fallback);
    ASSERT_TRUE(second.ok()) << second.error();
    std::string body;
    EXPECT_TRUE(http::PlainGet(first.Url("/list"), body));
    EXPECT_EQ(body, "from 38088");
    EXPECT_EQ(second.Connections(), 1);
  }
  // Both ports refuse: a silent failure.
  ScriptedServer::Options refuseFallback = refuse;
  refuseFallback.port = http::kFallbackPort;
  // Once the first fallback server has closed, a refusing server takes the port, and the fetch
  // gives up after one refused try on each port.
  ScriptedServer second(refuseFallback);
  ASSERT_TRUE(second.ok()) << second.error();
  std::string body;
  EXPECT_EQ(http::PlainFetch(first.Url("/list"), body), http::PlainFetchResult::kNotConnected);
}

// ConnectTcp decides by the first character of the host: a digit means an address, a letter means
// a name to look up.
TEST(ConnectTcp, TakesAHostStartingWithADigitAsAnAddress) {
  ScriptedServer server(ScriptedServer::Reply(kOk));
  ASSERT_TRUE(server.ok()) << server.error();
  EXPECT_TRUE(http::ConnectTcp("127.0.0.1", server.port()).Valid());
  EXPECT_TRUE(http::ConnectTcp("localhost", server.port()).Valid());  // a letter: by name
  // Not a dotted address: the plain fetch does not look it up by name, so it fails.
  EXPECT_FALSE(http::ConnectTcp("1nosuchhost.invalid", server.port()).Valid());
  // An empty host gives no socket.
  EXPECT_FALSE(http::ConnectTcp("", server.port()).Valid());
}

TEST(PlainGet, WaitsForAServerThatNeverCloses) {
  ScriptedServer::Options options = ScriptedServer::Reply(std::string(kOk) + "all there");
  options.holdOpen = true;
  ScriptedServer server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  // The fetch runs on its own thread so the test can watch it block; it ends only after
  // ReleaseHeld lets the server close.
  auto fetch = std::async(std::launch::async, [&] {
    std::string body;
    const bool ok = http::PlainGet(server.Url("/"), body);
    return ok ? body : std::string("<failed>");
  });
  // The server's close ends the response: still waiting after the whole answer arrived.
  EXPECT_EQ(fetch.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
  server.ReleaseHeld();
  // get() then returns the whole body, so nothing sent before the close was lost while the fetch
  // waited.
  EXPECT_EQ(fetch.get(), "all there");
}

// Shortens the plain fetch's time limit for one test.
class ShortTimeLimit {
 public:
  // The limit is shared by every fetch in the process, so the destructor restores
  // kPlainFetchTimeLimit; copying is deleted so no second destructor resets it early.
  explicit ShortTimeLimit(milliseconds limit) { http::SetPlainFetchTimeLimitForTesting(limit); }
  ~ShortTimeLimit() { http::SetPlainFetchTimeLimitForTesting(http::kPlainFetchTimeLimit); }
  ShortTimeLimit(const ShortTimeLimit&) = delete;
  ShortTimeLimit& operator=(const ShortTimeLimit&) = delete;
};

TEST(PlainGet, ServersThatNeverFinishEndAtTheTimeLimit) {
  ScriptedServer::Options silent;
  silent.mode = ScriptedServer::Mode::kSilent;
  // A byte every 100 ms: each wait is short, the whole is not.
  ScriptedServer::Options trickle = ScriptedServer::Reply(kOk);
  for (int i = 0; i < 600; ++i)
    trickle.steps.push_back({milliseconds(100), "x"});
  ScriptedServer::Options holding = ScriptedServer::Reply(std::string(kOk) + "all there");
  holding.holdOpen = true;
  const struct {
    const char* what;
    ScriptedServer::Options options;
  } cases[] = {{"silent", silent}, {"a byte now and then", trickle}, {"never closes", holding}};
  // Every case outlasts 500 ms: the trickle's 600 steps of 100 ms would take a minute, the silent
  // server never answers, and the held one never closes. Each case is fetched twice, once for the
  // reason and once for PlainGet's false.
  const ShortTimeLimit limit(milliseconds(500));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server(c.options);
    ASSERT_TRUE(server.ok()) << server.error();
    std::string body = "untouched";
    EXPECT_EQ(http::PlainFetch(server.Url("/zp/server.ini"), body),
              http::PlainFetchResult::kTimeOut);
    EXPECT_FALSE(http::PlainGet(server.Url("/zp/server.ini"), body));
    EXPECT_EQ(body, "untouched");
    server.ReleaseHeld();
  }
}

TEST(PlainGet, AnEndlessBodyEndsAtTheSizeBound) {
  ScriptedServer::Options options = ScriptedServer::Reply(kOk);
  options.steps.push_back(
      {milliseconds(0), std::string(64 * 1024, 'x'), 4 * http::kMaxResponseBytes / (64 * 1024)});
  ScriptedServer server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  std::string body = "untouched";
  EXPECT_EQ(http::PlainFetch(server.Url("/zp/server.ini"), body),
            http::PlainFetchResult::kTooLarge);
  EXPECT_EQ(body, "untouched");
}

TEST(PlainGet, AGzipBodyThatInflatesPastTheBoundIsABadBody) {
  ScriptedServer server(
      ScriptedServer::Reply("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" +
                            http_testing::Gzip(std::string(http::kMaxBodyBytes + 1, '\0'))));
  ASSERT_TRUE(server.ok()) << server.error();
  std::string body = "untouched";
  // The compressed body arrives whole and fits the response bound, but inflating it passes
  // kMaxBodyBytes, which counts as a bad body.
  EXPECT_EQ(http::PlainFetch(server.Url("/"), body), http::PlainFetchResult::kBadBody);
  EXPECT_EQ(body, "untouched");
}

}  // namespace
