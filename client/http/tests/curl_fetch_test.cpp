// The libcurl helpers and both launcher clients against a real nginx (gzip on), and the libcurl
// helpers against scripted answers nginx would not give.
#include "http/curl_fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/test_support/temp_dir.h"
#include "doubles/nginx_server.h"
#include "http/comm_http.h"
#include "http/http_response.h"
#include "http/plain_fetch.h"
#include "scripted_server.h"

namespace {

using http_testing::ScriptedServer;
using testing::HasSubstr;

class AgainstNginx : public ::testing::Test {
 protected:
  void SetUp() override {
    // Long enough for nginx to compress it.
    for (int i = 0; i < 200; ++i)
      list_ +=
          "1.2." + std::to_string(i) + " http://seed/zuzod/patch1.2." + std::to_string(i) + ".zr\n";
    root_.Write("zp/patch_list.txt", list_);
    root_.Write("zp/note.txt", "notice with 100% of the news\n");
    root_.Write("files/patch1.2.3.zr", std::string(123457, 'p'));
    ASSERT_TRUE(nginx_.Start(root_.Path())) << nginx_.Error();
  }

  testing_support::TempDir root_;
  doubles::NginxServer nginx_;
  std::string list_;
};

TEST_F(AgainstNginx, BothClientsGetTheGzippedListDecoded) {
  NetModel::CommHttp http("127.0.0.1", std::to_string(nginx_.Port()), {25, 0}, {86, 0});
  http.request = http::BuildGetRequest("127.0.0.1", "/zp/patch_list.txt");
  ASSERT_TRUE(NetModel::RunTransfer(http)) << http.ErrorText();
  // nginx really compressed it, so the decoding is what gives the text back.
  EXPECT_THAT(http.response, HasSubstr("Content-Encoding: gzip"));
  EXPECT_EQ(http.Body(), list_);

  std::string body;
  EXPECT_TRUE(http::PlainGet(nginx_.Url("/zp/patch_list.txt"), body));
  EXPECT_EQ(body, list_);
}

TEST_F(AgainstNginx, AMissingFileIsAFailedFetch) {
  NetModel::CommHttp http("127.0.0.1", std::to_string(nginx_.Port()), {25, 0}, {86, 0});
  http.request = http::BuildGetRequest("127.0.0.1", "/zp/none.txt");
  EXPECT_FALSE(NetModel::RunTransfer(http));
  EXPECT_EQ(http.ErrorText(), " 404 Not Found");
  std::string body;
  EXPECT_FALSE(http::PlainGet(nginx_.Url("/zp/none.txt"), body));
}

TEST_F(AgainstNginx, FetchUrlToStringNeedsStatus200ButKeepsWhatArrived) {
  std::string body;
  EXPECT_TRUE(http::FetchUrlToString(nginx_.Url("/zp/note.txt"), 10, body));
  EXPECT_EQ(body, "notice with 100% of the news\n");

  EXPECT_FALSE(http::FetchUrlToString(nginx_.Url("/zp/missing.ini"), 10, body));
  EXPECT_THAT(body, HasSubstr("404 Not Found"));
  const auto result = http::FetchUrl(nginx_.Url("/zp/missing.ini"), 10, body);
  EXPECT_TRUE(result.completed);
  EXPECT_EQ(result.status, 404);
}

TEST_F(AgainstNginx, QueryContentLengthGivesTheFileSize) {
  EXPECT_EQ(http::QueryContentLength(nginx_.Url("/files/patch1.2.3.zr")), 123457);
}

TEST(CurlFetch, FailuresOfTheTransfer) {
  ScriptedServer::Options refuse;
  refuse.mode = ScriptedServer::Mode::kRefuse;
  ScriptedServer refusing(refuse);
  ASSERT_TRUE(refusing.ok()) << refusing.error();
  std::string body = "old";
  EXPECT_FALSE(http::FetchUrlToString(refusing.Url("/fix.ini"), 5, body));
  EXPECT_EQ(body, "");
  EXPECT_FALSE(http::FetchUrl(refusing.Url("/fix.ini"), 5, body).completed);
  EXPECT_EQ(http::QueryContentLength(refusing.Url("/p.zr")), -1);

  // Settings and downloaded files name these addresses: local files are never read.
  testing_support::TempDir dir;
  dir.Write("secret.txt", "local");
  EXPECT_FALSE(http::FetchUrlToString("file://" + (dir / "secret.txt"), 5, body));
  EXPECT_EQ(body, "");
}

TEST(CurlFetch, FetchUrlToStringGivesUpAtItsTimeLimit) {
  ScriptedServer::Options silent;
  silent.mode = ScriptedServer::Mode::kSilent;
  ScriptedServer server(silent);
  ASSERT_TRUE(server.ok()) << server.error();
  std::string body;
  EXPECT_FALSE(http::FetchUrlToString(server.Url("/x"), 1, body));
}

TEST(CurlFetch, QueryContentLengthWithoutALengthGivesMinusOne) {
  ScriptedServer server(ScriptedServer::Reply("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(server.ok()) << server.error();
  EXPECT_EQ(http::QueryContentLength(server.Url("/p.zr")), -1);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_THAT(server.Requests()[0], testing::StartsWith("HEAD /p.zr HTTP/1.1\r\n"));
}

TEST(CurlFetch, ResponsesPastTheSizeBoundBreakOff) {
  // A body, and header lines, far longer than any settings file: to a client that keeps every
  // byte, endless. Both end properly, so only the bound tells them from a good answer.
  const std::size_t times = 4 * http::kMaxResponseBytes / (64 * 1024);
  ScriptedServer::Options body = ScriptedServer::Reply("HTTP/1.1 200 OK\r\n\r\n");
  body.steps.push_back({std::chrono::milliseconds(0), std::string(64 * 1024, 'x'), times});
  ScriptedServer endlessBody(body);
  ASSERT_TRUE(endlessBody.ok()) << endlessBody.error();
  std::string text;
  EXPECT_FALSE(http::FetchUrl(endlessBody.Url("/fix.ini"), 60, text).completed);
  EXPECT_LE(text.size(), http::kMaxResponseBytes);

  ScriptedServer::Options headers = ScriptedServer::Reply("HTTP/1.1 200 OK\r\n");
  headers.steps.push_back(
      {std::chrono::milliseconds(0), "X-Pad: " + std::string(64 * 1024 - 9, 'h') + "\r\n", times});
  headers.steps.push_back({std::chrono::milliseconds(0), "Content-Length: 5\r\n\r\n"});
  ScriptedServer endlessHeaders(headers);
  ASSERT_TRUE(endlessHeaders.ok()) << endlessHeaders.error();
  // A libcurl with its own limit on the header block may end it first; either way, no length.
  EXPECT_EQ(http::QueryContentLength(endlessHeaders.Url("/p.zr")), -1);
}

}  // namespace
