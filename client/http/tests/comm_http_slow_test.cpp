// The time budgets of NetModel::CommHttp against servers that take their time (label "slow").
#include <gtest/gtest.h>

#include "http/comm_http.h"
#include "http/http_response.h"
#include "scripted_server.h"

namespace {

using http_testing::ScriptedServer;
using std::chrono::milliseconds;

struct Outcome {
  bool statusOk = false;
  std::string errorText;
  std::string body;
  std::string response;
  int socketHandle = 0;
};

Outcome Fetch(int port, timeval transfer) {
  NetModel::CommHttp http("127.0.0.1", std::to_string(port), {25, 0}, transfer);
  http.request = http::BuildGetRequest("127.0.0.1", "/");
  NetModel::RunTransfer(http);
  return {http.statusOk, http.ErrorText(), http.Body(), http.response, http.socketHandle.Get()};
}

TEST(CommHttpBudget, AByteASecondStaysInsideTheBudget) {
  // Each wait is about a second; together well inside the 8 s budget.
  ScriptedServer::Options options;
  options.steps.push_back({milliseconds(0), "HTTP/1.1 200 OK\r\n\r\n"});
  for (char c : std::string("abcd"))
    options.steps.push_back({milliseconds(1000), std::string(1, c)});
  ScriptedServer server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  auto http = Fetch(server.port(), {8, 0});
  EXPECT_TRUE(http.statusOk) << http.errorText;
  EXPECT_EQ(http.body, "abcd");
}

TEST(CommHttpBudget, TheBudgetCountsAllWaitsTogether) {
  // Every wait is shorter than the budget, but together they are not.
  ScriptedServer::Options options;
  options.steps.push_back({milliseconds(0), "HTTP/1.1 200 OK\r\n\r\n"});
  for (int i = 0; i < 8; ++i)
    options.steps.push_back({milliseconds(400), "x"});
  ScriptedServer server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  auto http = Fetch(server.port(), {1, 500000});
  EXPECT_FALSE(http.statusOk);
  EXPECT_EQ(http.errorText, "Time Out!!!");
  EXPECT_EQ(http.socketHandle, -1);
  EXPECT_LT(http.response.size(), std::string("HTTP/1.1 200 OK\r\n\r\n").size() + 8);
}

}  // namespace
