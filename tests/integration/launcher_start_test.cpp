// How the launcher is started and starts others: the player's start that copies zp.exe into bin,
// the restart after a release that replaced the launcher, and the game client after the update.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/files.h"
#include "os/paths.h"
#include "update_fixture.h"

namespace integration {
namespace {

constexpr auto Archive = &SampleReleases::Archive;

using LauncherStartTest = UpdateFixture;

TEST_F(LauncherStartTest, PlayerStartCopiesTheLauncherIntoBinAndTheCopyUpdates) {
  InstallClient(releases->Regular(0));
  PublishRegular(1);

  ProgramRun run;
  // Ends when the copy, which shares the output, has ended too.
  RunToEnd(run, StartPlayer(run));
  EXPECT_EQ(run.ExitCode(), 0) << run.Transcript();
  EXPECT_TRUE(FileHolds(client + "/bin/zp.exe", releases->Regular(0).at("zp.exe")));
  // The player's process logs the start, the copy in bin (window mode) the run.
  EXPECT_NE(os::ReadWholeFile(client + "/Log/pre_zezaza.log").value_or("").find("正在启动程序"),
            std::string::npos);
  EXPECT_NE(
      os::ReadWholeFile(client + "/Log/zezaza.log").value_or("").find("客户端路径: " + client),
      std::string::npos);
  EXPECT_TRUE(HasStatus(run.Out(), "客户端已经是最新版本。")) << run.Transcript();
  EXPECT_EQ(ClientDifferences(AfterUpdate(releases->Regular(1))), "");
  EXPECT_EQ(Records(), std::vector<std::vector<std::string>>{}) << "nothing else is started";
}

TEST_F(LauncherStartTest, RestartPointEndsTheRunAndTheNewLauncherFinishesTheRest) {
  InstallClient(releases->Regular(0));
  PublishRegular(1);
  PublishRegular(2, /*restart=*/true);  // 1.0.2 brings a changed zp.exe
  PublishRegular(3);

  ProgramRun run;
  RunToEnd(run, StartPlayer(run));
  EXPECT_EQ(run.ExitCode(), 0) << run.Transcript();
  const std::string out = run.Out();
  // 1.0.1 and 1.0.2 by the first launcher, 1.0.3 only after it: by the new one.
  const auto lastOfTwo = out.rfind("[patch] " + Archive(2));
  const auto firstOfThree = out.find("[patch] " + Archive(3));
  ASSERT_NE(lastOfTwo, std::string::npos) << out;
  ASSERT_NE(firstOfThree, std::string::npos) << out;
  EXPECT_LT(lastOfTwo, firstOfThree) << out;
  EXPECT_TRUE(FileHolds(client + "/bin/zp.exe", releases->Regular(2).at("zp.exe")))
      << "the restart ran the launcher of release 1.0.2";
  EXPECT_EQ(ClientDifferences(AfterUpdate(releases->Regular(3))), "");
}

struct GameCase {
  const char* name;
  const char* launchType;
  std::vector<std::string> arguments;  // "*" matches any one argument
};

void PrintTo(const GameCase& c, std::ostream* out) {
  *out << c.name;
}

class GameStartTest : public UpdateFixture, public ::testing::WithParamInterface<GameCase> {};

TEST_P(GameStartTest, AutoStartRunsTheChosenEditionInTheClientDirectory) {
  Tree installed = releases->Regular(1);
  installed["zr1.ini"] = std::string("[Setting]\r\nlaunchtype=") + GetParam().launchType + "\r\n";
  InstallClient(installed);
  PublishRegular(1);

  ProgramRun run;
  RunToEnd(run, StartWindow(run, -1, /*autoStart=*/1));
  EXPECT_EQ(run.ExitCode(), 0) << run.Transcript();
  const auto records = doubles::WaitForRecords(recordFile, 1);
  ASSERT_EQ(records.size(), 1u) << run.Transcript();
  const std::vector<std::string>& record = records[0];
  ASSERT_EQ(record.size(), GetParam().arguments.size() + 1);
  EXPECT_EQ(record[0], client);
  for (std::size_t i = 0; i < GetParam().arguments.size(); ++i) {
    if (GetParam().arguments[i] != "*") {
      EXPECT_EQ(record[i + 1], GetParam().arguments[i]) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Editions, GameStartTest,
    ::testing::Values(GameCase{"MultiTab", "0", {"___only_for_zrq_welcome_start_game___", "0"}},
                      GameCase{"Standalone", "2", {"__start_by_zl_launcher__", "*", "0"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace integration
