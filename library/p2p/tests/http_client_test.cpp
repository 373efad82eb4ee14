// The downloader's HTTP client against a real nginx on 127.0.0.1.
#include "p2p/net/http_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/test_support/temp_dir.h"
#include "doubles/nginx_server.h"
#include "os/files.h"

namespace {

using p2p::HttpClient;
using p2p::HttpOutcome;

class HttpClientTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each byte is 'a' + (i * 7) % 26, so i = 0 gives 'a' and i = 1 gives 'h'; 70000 bytes reach
    // past 65536, so a range can start beyond the first 64 KiB.
    for (int i = 0; i < 70000; ++i)
      content_ += static_cast<char>('a' + (i * 7) % 26);
    dir_.Write("www/data/file.bin", content_);
    dir_.Write("www/empty.txt", "");
  }
  void StartNginx(bool chunked) {
    doubles::NginxServer::Options options;
    options.root = dir_ / "www";
    options.chunked = chunked;
    // The chain /three → /two → /one → /moved → /data/file.bin makes /one 2 hops, /two 3 and
    // /three 4; /loop points at itself, and /elsewhere points at a file: URL that is not http.
    options.extraServerConfig =
        "location = /moved { return 302 /data/file.bin; }"
        "location = /loop { return 302 /loop; }"
        "location = /three { return 302 /two; } location = /two { return 302 /one; }"
        "location = /one { return 302 /moved; }"
        "location = /elsewhere { return 302 file:///etc/passwd; }";
    ASSERT_TRUE(nginx_.Start(options)) << nginx_.Error();
  }
  // The body is cleared first and the sink appends every chunk it is handed; returning true asks
  // the client for more. The {10000, 10000} limits are generous, so only the server's answer
  // decides the outcome.
  p2p::HttpAnswer Get(const std::string& path, p2p::ByteRange range, std::string& body) {
    body.clear();
    return client_.Get(nginx_.Url(path), range, {10000, 10000}, [&](std::string_view bytes) {
      body.append(bytes);
      return true;
    });
  }

  testing_support::TempDir dir_;
  std::string content_;
  doubles::NginxServer nginx_;
  HttpClient client_;
};

// Ranges are inclusive: {0, 99} is 100 bytes; {65536, 69999} is the last 70000 - 65536 = 4464
// bytes; {1000, nullopt} is open-ended and reads the remaining 69000 bytes.
TEST_F(HttpClientTest, FetchesRangesOverOneKeptConnection) {
  StartNginx(false);
  std::string body;
  const struct {
    p2p::ByteRange range;
    std::size_t from, length;
  } ranges[] = {
      {{0, 99}, 0, 100}, {{65536, 69999}, 65536, 4464}, {{1000, std::nullopt}, 1000, 69000}};
  for (const auto& r : ranges) {
    const auto answer = Get("/data/file.bin", r.range, body);
    ASSERT_EQ(answer.outcome, HttpOutcome::kOk) << answer.error;
    EXPECT_EQ(body, content_.substr(r.from, r.length));
  }
  // /moved is one 302 hop to the file, and the requested range still applies after it: bytes 0 to
  // 9.
  const auto moved = Get("/moved", {0, 9}, body);
  ASSERT_EQ(moved.outcome, HttpOutcome::kOk) << moved.error;
  EXPECT_EQ(body, content_.substr(0, 10));
}

// Redirects are followed a few hops, to http URLs only.
TEST_F(HttpClientTest, RedirectsAreFollowedAFewHopsToHttpOnly) {
  StartNginx(false);
  std::string body;
  const struct {
    const char* path;
    HttpOutcome outcome;
    const char* error;
  } cases[] = {
      {"/one", HttpOutcome::kOk, ""},                        // 2 hops
      {"/two", HttpOutcome::kOk, ""},                        // 3 hops
      {"/three", HttpOutcome::kFail, "too many redirects"},  // 4 hops
      {"/loop", HttpOutcome::kFail, "too many redirects"},
      {"/elsewhere", HttpOutcome::kFail, "non-http URL refused"},
  };
  for (const auto& c : cases) {
    const auto answer = Get(c.path, {0, 9}, body);
    EXPECT_EQ(answer.outcome, c.outcome) << c.path << ": " << answer.error;
    EXPECT_NE(answer.error.find(c.error), std::string::npos) << c.path << ": " << answer.error;
  }
  const auto log = os::ReadWholeFile(nginx_.StateDirectory() + "/access.log").value_or("");
  // The loop was asked for once and then three more times: no more.
  std::size_t loops = 0;
  // The search restarts one byte past each hit, so every "GET /loop " line in the access log is
  // counted once.
  for (std::size_t at = log.find("GET /loop "); at != std::string::npos;
       at = log.find("GET /loop ", at + 1))
    ++loops;
  // The count is one first request plus one per redirect followed. Since /two (3 hops) passes and
  // /three (4 hops) fails, the client stops after kMaxRedirects hops.
  EXPECT_EQ(loops, 1u + HttpClient::kMaxRedirects);
}

TEST_F(HttpClientTest, FailuresAreNamed) {
  StartNginx(false);
  std::string body;
  const auto missing = Get("/nothing.bin", {0, 9}, body);
  EXPECT_EQ(missing.outcome, HttpOutcome::kFail);
  EXPECT_NE(missing.head.find("404"), std::string::npos);
  // The range 80000–80009 starts past the 70000-byte end, so the server cannot serve it.
  const auto beyond = Get("/data/file.bin", {80000, 80009}, body);
  EXPECT_EQ(beyond.outcome, HttpOutcome::kFail);

  // A port nobody listens on: bind one, note it, close it.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Binding to port 0 lets the kernel pick a free port and getsockname reads it back. Closing the
  // socket frees the port, so nothing should be listening there when the client connects.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  const auto refused =
      client_.Get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x", {0, 1},
                  {5000, 5000}, [](std::string_view) { return true; });
  // A refused connection gets its own outcome, kRefuse, not kFail.
  EXPECT_EQ(refused.outcome, HttpOutcome::kRefuse);
  EXPECT_NE(refused.error.find("refused"), std::string::npos);
}

TEST_F(HttpClientTest, ASilentServerTimesOutAndASinkCanStop) {
  StartNginx(true);
  // A listener that never answers.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The socket listens but is never accepted or read. The kernel still completes the connection
  // from its backlog, yet no reply ever comes, so the 300 ms header limit expires.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const auto silent = client_.Get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x",
                                  {0, 1}, {300, 300}, [](std::string_view) { return true; });
  // The listener is closed only after Get returns, so it stays up for the whole wait.
  close(fd);
  EXPECT_EQ(silent.outcome, HttpOutcome::kTimeout);
  EXPECT_EQ(silent.error, "recv_header timeout.");

  // The sink refuses the first chunk, which ends the transfer as kInterrupt after some bytes were
  // delivered.
  std::size_t got = 0;
  const auto stopped = client_.Get(nginx_.Url("/data/file.bin"), {0, std::nullopt}, {10000, 10000},
                                   [&](std::string_view bytes) {
                                     got += bytes.size();
                                     return false;
                                   });
  EXPECT_EQ(stopped.outcome, HttpOutcome::kInterrupt);
  EXPECT_GT(got, 0u);
  std::string body;
  // After the interrupted transfer, the same client still answers a fresh range correctly: bytes 5
  // to 9.
  const auto after = Get("/data/file.bin", {5, 9}, body);
  ASSERT_EQ(after.outcome, HttpOutcome::kOk) << after.error;
  EXPECT_EQ(body, content_.substr(5, 5));
}

}  // namespace
