/*
 * Runs NetModel::CommHttp against ScriptedServer instances on the loopback address, each scripted
 * to answer, stall, refuse or flood. Attempt builds the request with http::BuildGetRequest and
 * runs NetModel::RunTransfer from its constructor. Each test then checks the finished state: the
 * return value, statusOk, Body(), ErrorText(), the raw response, and socketHandle, which the tests
 * expect to read -1 after the transfer.
 */
#include "http/comm_http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gzip_test_data.h"
#include "http/http_response.h"
#include "scripted_server.h"

namespace {

using http_testing::ScriptedServer;
using testing::HasSubstr;

// One header before the empty line, so the body is only what a test appends.
constexpr const char* kOk = "HTTP/1.1 200 OK\r\nServer: scripted\r\n\r\n";

// One attempt in the update run's calling order, with generous budgets.
struct Attempt {
  // Each timeval is seconds and microseconds; {10, 0} gives the connect and the transfer ten
  // seconds each.
  Attempt(const std::string& host, int port, const std::string& path, timeval connect = {10, 0},
          timeval transfer = {10, 0})
      : http(host, std::to_string(port), connect, transfer) {
    http.request = http::BuildGetRequest(host, path);
    ok = NetModel::RunTransfer(http);
  }
  NetModel::CommHttp http;
  bool ok = false;
};

TEST(CommHttp, FetchesTheBodyWithTheRequestBytes) {
  ScriptedServer server(ScriptedServer::Reply(std::string(kOk) + "patch list text"));
  ASSERT_TRUE(server.ok()) << server.error();
  Attempt a("127.0.0.1", server.port(), "/zrq/list.txt?");
  EXPECT_TRUE(a.ok) << a.http.ErrorText();
  EXPECT_TRUE(a.http.statusOk);
  EXPECT_EQ(a.http.Body(), "patch list text");
  EXPECT_EQ(a.http.socketHandle.Get(), -1);
  ASSERT_EQ(server.Requests().size(), 1u);
  // Pins the exact bytes on the wire: Host without the port, gzip accepted, and Connection: Close.
  EXPECT_EQ(server.Requests()[0],
            "GET /zrq/list.txt? HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\n"
            "Connection: Close\r\n\r\n");
}

TEST(CommHttp, DecodesAGzipBodyArrivingInPieces) {
  const std::string text(10000, 'v');
  const std::string gz = http_testing::Gzip(text);
  ScriptedServer::Options options;
  // The empty line and the gzip data arrive in pieces 50 ms apart, and the body must still decode
  // to all 10000 characters.
  options.steps = {{std::chrono::milliseconds(0), "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n"},
                   {std::chrono::milliseconds(50), "\r\n" + gz.substr(0, 10)},
                   {std::chrono::milliseconds(50), gz.substr(10)}};
  ScriptedServer server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  Attempt a("127.0.0.1", server.port(), "/");
  EXPECT_TRUE(a.ok) << a.http.ErrorText();
  EXPECT_EQ(a.http.Body(), text);
}

TEST(CommHttp, ARedirectFailsWithTheStatusTextAndIsNotFollowed) {
  ScriptedServer server(ScriptedServer::Reply(
      "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\n\r\nmoved"));
  ASSERT_TRUE(server.ok()) << server.error();
  Attempt a("127.0.0.1", server.port(), "/");
  EXPECT_FALSE(a.ok);
  EXPECT_FALSE(a.http.statusOk);
  // The status text starts at the space after "HTTP/1.1", so it keeps that leading space.
  EXPECT_EQ(a.http.ErrorText(), " 302 Found");
  EXPECT_EQ(a.http.Body(), "");
  // One connection only: the Location header is not followed.
  EXPECT_EQ(server.Connections(), 1);
}

TEST(CommHttp, AResponseWithoutEmptyLineGivesNoBody) {
  ScriptedServer server(ScriptedServer::Reply("HTTP/1.1 200 OK\r\nX: y"));
  ASSERT_TRUE(server.ok()) << server.error();
  Attempt a("127.0.0.1", server.port(), "/");
  // The status test still passes; only the body is missing, and it reads empty.
  EXPECT_TRUE(a.http.statusOk);
  EXPECT_EQ(a.http.Body(), "");
}

TEST(CommHttp, ARefusedConnectionSaysSo) {
  ScriptedServer::Options options;
  options.mode = ScriptedServer::Mode::kRefuse;
  ScriptedServer server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  Attempt a("127.0.0.1", server.port(), "/");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.http.socketHandle.Get(), -1);
  EXPECT_EQ(a.http.ErrorText(), "connection refused");
}

TEST(CommHttp, ASilentServerEndsWithTimeOut) {
  ScriptedServer::Options options;
  options.mode = ScriptedServer::Mode::kSilent;
  ScriptedServer server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  // A transfer budget of {0, 300000} is 0.3 s against a server that never answers, so nothing ends
  // up in response.
  Attempt a("127.0.0.1", server.port(), "/", {10, 0}, {0, 300000});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.http.socketHandle.Get(), -1);
  EXPECT_EQ(a.http.ErrorText(), "Time Out!!!");
  EXPECT_EQ(a.http.response, "");
}

TEST(CommHttp, WithoutATransferBudgetTheRestOfTheConnectBudgetApplies) {
  ScriptedServer::Options options;
  options.steps = {{std::chrono::milliseconds(300), std::string(kOk) + "late"}};
  ScriptedServer server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  // A zero transfer budget with a 20 s connect budget: the 300 ms delay falls inside what is left
  // of the 20 s, so the late reply is still read.
  Attempt a("127.0.0.1", server.port(), "/", {20, 0}, {0, 0});
  EXPECT_TRUE(a.ok) << a.http.ErrorText();
  EXPECT_EQ(a.http.Body(), "late");
}

// A body far longer than any list: to a client that keeps every byte, an endless one.
ScriptedServer::Options EndlessBody(const std::string& head) {
  ScriptedServer::Options options = ScriptedServer::Reply(head);
  // The count 4 * 16 MiB / 64 KiB = 1024 pieces of 64 KiB makes 64 MiB, four times
  // kMaxResponseBytes.
  options.steps.push_back({std::chrono::milliseconds(0), std::string(64 * 1024, 'x'),
                           4 * http::kMaxResponseBytes / (64 * 1024)});
  return options;
}

TEST(CommHttp, AnEndlessBodyEndsAtTheSizeBoundWithTheNoBufferText) {
  ScriptedServer server(EndlessBody(kOk));
  ASSERT_TRUE(server.ok()) << server.error();
  Attempt a("127.0.0.1", server.port(), "/");
  EXPECT_FALSE(a.ok);
  // Passing the bound fails the transfer with statusOk false, even though the status line was 200
  // OK.
  EXPECT_FALSE(a.http.statusOk);
  EXPECT_EQ(a.http.socketHandle.Get(), -1);
  EXPECT_EQ(a.http.ErrorText(), "no buffer space available");
  // Nothing beyond the bound and the chunk that passed it was kept.
  EXPECT_LE(a.http.response.size(), http::kMaxResponseBytes + 4096);
}

TEST(CommHttp, AGzipBodyThatInflatesPastTheBoundGivesNoBody) {
  // 16 MiB + 1 zero bytes compress to a small gzip member, so the response stays far under
  // kMaxResponseBytes and only the decoded size passes kMaxBodyBytes.
  const std::string bomb = http_testing::Gzip(std::string(http::kMaxBodyBytes + 1, '\0'));
  ScriptedServer server(
      ScriptedServer::Reply("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + bomb));
  ASSERT_TRUE(server.ok()) << server.error();
  Attempt a("127.0.0.1", server.port(), "/");
  // As for any gzip body that does not decode: the status was good, the body is empty.
  EXPECT_TRUE(a.ok) << a.http.ErrorText();
  EXPECT_EQ(a.http.Body(), "");
}

TEST(CommHttp, ResolvesANameThatStartsWithADigitByName) {
  // Not only digits and dots: the resolver is asked, and its failure is what shows.
  Attempt a("1nosuchhost.invalid", 80, "/");
  EXPECT_FALSE(a.ok);
  EXPECT_THAT(a.http.ErrorText(),
              testing::AnyOf("Authoritive: Host not found",
                             "Non-authoritive: host not found or server failure",
                             "Valid name, no data record for type"));
  // Digits and dots only: read as an address, no resolver involved.
  ScriptedServer server(ScriptedServer::Reply(std::string(kOk) + "x"));
  ASSERT_TRUE(server.ok()) << server.error();
  // "127.1" is the short dotted form of 127.0.0.1.
  Attempt literal("127.1", server.port(), "/");
  EXPECT_TRUE(literal.ok) << literal.http.ErrorText();
  Attempt named("localhost", server.port(), "/");
  EXPECT_TRUE(named.ok) << named.http.ErrorText();
}

TEST(CommHttp, ErrorTextsOfStepsAppendWithoutSeparators) {
  NetModel::CommHttp http("999.1.1.1", "80", {1, 0}, {1, 0});
  http.Connect();
  http.Connect();
  EXPECT_EQ(http.socketHandle.Get(), -1);
  EXPECT_EQ(http.ErrorText(), "address not availableaddress not available");
}

}  // namespace
