// zp.exe against a server that sends more than any list holds: the fetches end at their size
// bound with the failure texts the launcher always had, and the run ends instead of the process.
#include <string>

#include <gtest/gtest.h>

#include "http/http_response.h"
#include "os/paths.h"
#include "os/profile.h"
#include "scripted_server.h"
#include "update_fixture.h"

namespace integration {
namespace {

using http_testing::ScriptedServer;
using HostileServerTest = UpdateFixture;

TEST_F(HostileServerTest, EndlessServerAndPatchListsEndWithTheirFailureTexts) {
  InstallClient(releases->Regular(0));
  PublishRegular(1);
  // Four times the bound, as fast as the socket takes it: to a client that keeps every byte, an
  // endless body.
  ScriptedServer::Options options = ScriptedServer::Reply("HTTP/1.1 200 OK\r\n\r\n");
  options.steps.push_back({std::chrono::milliseconds(0), std::string(64 * 1024, 's'),
                           4 * http::kMaxResponseBytes / (64 * 1024)});
  ScriptedServer endless(options);
  ASSERT_TRUE(endless.ok()) << endless.error();
  const std::string ini = client + "/update.ini";
  ASSERT_TRUE(os::WriteProfileString(ini, "Setting", "ServerList", endless.Url("/server.ini")));
  for (const char* key : {"UpdateURL", "UpdateURL2", "UpdateURL3", "UpdateURL4"})
    ASSERT_TRUE(os::WriteProfileString(ini, "Setting", key, endless.Url("/patch_list.txt")));

  ProgramRun run;
  // A sub-version asked for: the run fetches the patch list without the version check first.
  RunToEnd(run, StartWindow(run, 1));
  EXPECT_EQ(run.ExitCode(), 1) << run.Transcript();
  // The plain fetch of the server list, then the timed client's four list addresses.
  EXPECT_NE(run.Err().find("服务器列表获取失败"), std::string::npos) << run.Transcript();
  EXPECT_NE(run.Err().find("获取更新列表失败，no buffer space available"), std::string::npos)
      << run.Transcript();
  EXPECT_EQ(endless.Connections(), 5);
  // Nothing was patched (update.ini holds the addresses written above).
  Tree unpatched = releases->Regular(0);
  unpatched.erase("update.ini");
  EXPECT_EQ(ClientDifferences(unpatched, {"update.ini"}), "");
  EXPECT_FALSE(os::IsRegularFile(client + "/server.ini"));
}

}  // namespace
}  // namespace integration
