// The window mode without a display, run in this process: what the window does after the update
// run ends (game start forms, relaunch, the player's question, the retry question) and the start
// button's resource-pack branch. The servers refuse at once, so the update run itself finds
// nothing to do (or fails when a sub-version is asked for); the programs it starts are recorders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/test_support/temp_dir.h"
#include "core/settings.h"
#include "core/startup_state.h"
#include "core/tests/client_dir_fixture.h"
#include "core/user_prompt.h"
#include "doubles/doubles.h"
#include "http/plain_fetch.h"
#include "os/files.h"
#include "scripted_server.h"
#include "ui/console_window_mode.h"

namespace {

using Record = std::vector<std::string>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class WindowModeTest : public app_testing::ClientDirTest {
 protected:
  void SetUp() override {
    ClientDirTest::SetUp();
    app::downloadDir = app::clientDir + "download/";
    app::clientType = app::kClassicResources;
    app::relaunchAfterUpdate = false;
    dir_.Write("update.ini",
               "[Setting]\r\nVersion=1.0.0\r\nSubVersion=0\r\n"
               "UpdateURL=http://127.0.0.1:1/a.txt\r\nUpdateURL2=http://127.0.0.1:1/b.txt\r\n"
               "UpdateURL3=http://127.0.0.1:1/c.txt\r\nUpdateURL4=http://127.0.0.1:1/d.txt\r\n"
               "ServerList=http://127.0.0.1:1/server.ini\r\nNoteFile=http://127.0.0.1:1/n.txt\r\n");
    for (const char* program : {"zltab.exe", "zlmain.exe", "zp.exe"}) {
      ASSERT_TRUE(os::CopyFileOverwrite(doubles::kRecorder, dir_ / program));
      ::chmod((dir_ / program).c_str(), 0755);
    }
  }
  void TearDown() override {
    app::SetPrompter(nullptr);
    ClientDirTest::TearDown();
  }

  // Runs the window mode with the prompter's answers; the recorded program starts.
  int Run(app::ScriptedPrompter& prompter) {
    app::SetPrompter(&prompter);
    const int exitCode = ui::RunConsoleWindowMode();
    app::SetPrompter(nullptr);
    return exitCode;
  }
  std::vector<Record> Started() { return doubles::ReadRecords(records_); }

  std::vector<std::string> Texts(app::ScriptedPrompter& prompter) {
    std::vector<std::string> texts;
    for (const auto& q : prompter.Questions())
      texts.push_back(q.text);
    return texts;
  }

  // The refused addresses make the plain fetch try its fallback port, which tests in other
  // processes serve while they hold this lock.
  http_testing::FixedPortLock fallbackPort_{http::kFallbackPort};
  testing_support::TempDir scratch_;
  std::string records_ = scratch_ / "records.txt";
  doubles::ScopedEnv runtime_{"XDG_RUNTIME_DIR", scratch_.Path()};
  doubles::ScopedEnv record_{"ZP_RECORD_FILE", records_};
  doubles::ScopedChdir cwd_{dir_.Path()};
};

TEST_F(WindowModeTest, AfterASuccessfulUpdateTheLaunchParametersChooseWhatStarts) {
  struct Case {
    const char* name;
    bool relaunch;
    int autoStart;
    int autorunCode;
    const char* launchtype;
    Record started;
  };
  const std::string dir = app::clientDir.substr(0, app::clientDir.size() - 1);
  const Case cases[] = {
      {"auto start, tabbed client",
       false,
       1,
       0,
       "0",
       {dir, "___only_for_zrq_welcome_start_game___", "0"}},
      {"auto start, standalone client gets the window id",
       false,
       2,
       0,
       "1",
       {dir, "__start_by_zl_launcher__", "<id>", "0"}},
      {"auto-run wins over auto start",
       false,
       1,
       0x01FF0102,
       "0",
       {dir, "___only__for_zrq__autorun__game___", "33488897"}},
      {"a replaced launcher starts zp.exe instead of the game", true, 1, 0x01FF0102, "0", {dir}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(records_.c_str());
    dir_.Write("zr1.ini", std::string("[Setting]\r\nlaunchtype=") + c.launchtype + "\r\n");
    app::launchParameters = {};
    app::launchParameters.autoStartGame = c.autoStart;
    app::launchParameters.autorunCode = c.autorunCode;
    app::relaunchAfterUpdate = c.relaunch;
    app::ScriptedPrompter prompter;
    EXPECT_EQ(Run(prompter), 0);
    const auto started = doubles::WaitForRecords(records_, 1);
    ASSERT_EQ(started.size(), 1u);
    Record expected = c.started;
    for (auto& field : expected) {
      if (field == "<id>") field = std::to_string(os::CurrentProcessId());
    }
    EXPECT_EQ(started[0], expected);
    // Nothing left for the player to decide.
    for (const auto& text : Texts(prompter))
      EXPECT_NE(text, "是否现在进入游戏？");
  }
}

TEST_F(WindowModeTest, WithoutLaunchParametersThePlayerDecides) {
  dir_.Write("zr1.ini", "[Setting]\r\nlaunchtype=0\r\n");
  {
    app::ScriptedPrompter prompter({app::IDOK, app::IDOK, app::IDNO});
    EXPECT_EQ(Run(prompter), 0);
    EXPECT_THAT(Texts(prompter),
                ElementsAre("服务器列表获取失败", "游戏公告获取失败", "是否现在进入游戏？"));
    EXPECT_THAT(Started(), IsEmpty());
  }
  {
    app::ScriptedPrompter prompter({app::IDOK, app::IDOK, app::IDYES});
    EXPECT_EQ(Run(prompter), 0);
    const auto started = doubles::WaitForRecords(records_, 1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][1], "___only_for_zrq_welcome_start_game___");
    EXPECT_EQ(app::ReadGameSetting("laststyle", ""), "1");
  }
}

TEST_F(WindowModeTest, AFailedUpdateAsksToRetryAndEndsWithExitCode1) {
  // A sub-version asked for makes an update due; the patch list cannot be fetched.
  app::launchParameters.requestedSubVersion = 2;
  app::launchParameters.autoStartGame = 1;
  const int retry = app::IDRETRY;
  const int cancel = app::IDCANCEL;
  const int ok = app::IDOK;
  // Per run: server-list box, notice box, update-failure box (Cancel: no help page); then the
  // retry question.
  app::ScriptedPrompter prompter({ok, ok, cancel, retry, ok, ok, cancel, cancel});
  EXPECT_EQ(Run(prompter), 1);
  const auto texts = Texts(prompter);
  ASSERT_EQ(texts.size(), 8u);
  EXPECT_EQ(texts[3], "更新发生错误，是否重试？取消将退出游戏");
  EXPECT_EQ(texts[7], "更新发生错误，是否重试？取消将退出游戏");
  EXPECT_THAT(texts[6], testing::StartsWith("获取更新列表失败，"));
  EXPECT_THAT(Started(), IsEmpty());  // no game after a failure
}

TEST_F(WindowModeTest, WithoutTheClassicSetTheStartButtonOffersTheResourcePack) {
  app::clientType = app::kVmResources;
  dir_.Write("zr1.ini", "[Setting]\r\nlaunchtype=0\r\n");
  app::ScriptedPrompter prompter({app::IDOK, app::IDOK, app::IDYES, app::IDNO, app::IDOK});
  EXPECT_EQ(Run(prompter), 0);
  EXPECT_THAT(Texts(prompter),
              ElementsAre("服务器列表获取失败", "游戏公告获取失败", "是否现在进入游戏？",
                          "您选择经典版登录的方式，需要现在为您下载经典版资源包。\n"
                          "点击确认开始下载经典版客户端。",
                          "未安装经典版资源包无法运行"));
  EXPECT_THAT(Started(), IsEmpty());
}

TEST_F(WindowModeTest, ExpansionModeRunsOnlyThePackAndCloses) {
  // No expansion configured: the pack counts as installed, nothing is downloaded and the update
  // run does not start at all.
  app::launchParameters.expansionMode = true;
  app::launchParameters.autoStartGame = 1;
  app::ScriptedPrompter prompter;
  EXPECT_EQ(Run(prompter), 0);
  EXPECT_THAT(Texts(prompter), ElementsAre("资料片更新成功!"));
  EXPECT_THAT(Started(), IsEmpty());
  EXPECT_FALSE(dir_.Exists("download"));
}

}  // namespace
