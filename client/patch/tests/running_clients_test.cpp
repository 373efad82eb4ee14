/*
 * Tests how the launcher finds game-client programs still running under the client directory.
 * IsPathUnder is checked against Windows-style names: case is ignored, backslashes count as
 * slashes, and only a whole directory component matches. RunningDouble copies the client double to
 * a chosen path and starts it, and WaitUntilListed waits until the process list shows that copy.
 * FindClientProcesses skips the launcher's own path and anything outside the directory.
 * ClientIsRunning polls ten times with a status line each time, then asks Retry/Cancel through the
 * prompter, which ClosingPrompter answers by stopping the client.
 */
#include "patch/running_clients.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/process.h"
#include "os/unique_fd.h"
#include "patch/tests/apply_fixtures.h"

namespace patch_testing {
namespace {

using ::testing::HasSubstr;

TEST(IsPathUnderTest, ComparesLikeWindowsNames) {
  const struct {
    const char* path;
    const char* directory;
    bool under;
  } cases[] = {
      {"/games/client/bin/tool.exe", "/games/client/", true},
      {"/games/client/zlmain.exe", "/games/client", true},
      {"/games/Client/ZLMAIN.EXE", "/games/client/", true},
      {"\\games\\client\\bin\\tool.exe", "/games/client/", true},
      {"/games/client/x.exe", "/games/client//", true},
      {"/games/client2/zlmain.exe", "/games/client/", false},  // sibling sharing the prefix
      {"/games/client2/zlmain.exe", "/games/client", false},
      {"/games/other/zlmain.exe", "/games/client/", false},
      {"/games/client", "/games/client/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(patch::IsPathUnder(c.path, c.directory), c.under) << c.path << " " << c.directory;
}

// A copy of the game client double at `path`, running until the test ends or it is stopped.
class RunningDouble {
 public:
  // Copies the double's binary so that the process list shows the new path and name rather than
  // the original binary's.
  RunningDouble(const std::string& path, std::vector<std::string> args = {}) {
    os::CreateDirectories(std::string(os::DirectoryPart(path)));
    const auto program = os::ReadWholeFile(ZP_GAME_CLIENT);
    EXPECT_TRUE(program && os::WriteWholeFile(path, *program));
    ::chmod(path.c_str(), 0755);
    auto pipe = os::MakePipe(0);
    EXPECT_TRUE(pipe.has_value());
    // The test keeps the write end of the child's stdin pipe; Stop closes it before waiting.
    if (pipe) writeEnd_ = std::move(pipe->write);
    std::string commandLine = "\"" + path + "\"";
    for (const auto& a : args)
      commandLine += " " + a;
    os::Process::Options options;
    options.applicationName = path;
    options.commandLine = commandLine;
    options.stdinFd = pipe ? pipe->read.Get() : -1;
    process_ = os::Process::Start(options);
    // Drops the parent's pipe ends once the child has started; the read end is now held only by
    // the child.
    pipe.reset();
    EXPECT_TRUE(process_.has_value()) << path;
  }
  ~RunningDouble() { Stop(); }
  void Stop() {
    writeEnd_.Reset();
    // Waits up to 10 s, then kills the process if it has not ended.
    if (process_ && !process_->Wait(10000)) process_->Kill();
  }
  // Reaps the double once it ends by itself.
  bool WaitForExit() { return process_ && process_->Wait(20000); }
  int Pid() const { return process_ ? process_->Pid() : -1; }

 private:
  os::UniqueFd writeEnd_;
  std::optional<os::Process> process_;
};

// Waits (generously) until the process list shows the pid with its program path.
bool WaitUntilListed(int pid) {
  // 500 polls of 20 ms allow about 10 s.
  for (int i = 0; i < 500; ++i) {
    for (const auto& p : os::ListProcesses())
      if (p.pid == pid && !p.executablePath.empty() &&
          p.executablePath.find("zp_game_client") == std::string::npos)
        return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class RunningClientsTest : public ApplyTest {
 protected:
  void SetUp() override {
    ApplyTest::SetUp();
    // The trailing slash makes the client directory a directory prefix.
    app::clientDir = dir_ / "client/";
  }
};

TEST_F(RunningClientsTest, FindsProgramsUnderTheClientDirectoryOnly) {
  RunningDouble inBin(dir_ / "client/bin/zlmain.exe");
  RunningDouble inRoot(dir_ / "client/zp.exe");
  RunningDouble launcherCopy(dir_ / "client/bin/zp.exe");
  RunningDouble sibling(dir_ / "client2/sibling.exe");
  for (int pid : {inBin.Pid(), inRoot.Pid(), launcherCopy.Pid(), sibling.Pid()})
    ASSERT_TRUE(WaitUntilListed(pid));
  std::vector<std::string> names;
  // The launcher's own path, client/bin/zp.exe, is excluded, so the "zp.exe" found is the one in
  // the client root. The sibling lies outside the directory.
  EXPECT_TRUE(patch::FindClientProcesses(app::clientDir, names, dir_ / "client/bin/zp.exe"));
  // The process list has no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"zlmain.exe", "zp.exe"}));
  EXPECT_THAT(Log(), HasSubstr(dir_ / "client/bin/zlmain.exe"));
}

TEST_F(RunningClientsTest, NothingRunningOrAClientThatEndsWithinTheWaits) {
  EXPECT_FALSE(patch::ClientIsRunning());
  RunningDouble ending(dir_ / "client/zlmain.exe", {"--exit-after", "300"});
  ASSERT_TRUE(WaitUntilListed(ending.Pid()));
  // Ten waits of one second in the launcher; the double ends after 0.3 s.
  patch::Delays().clientPoll = std::chrono::milliseconds(1000);
  bool ended = false;
  // ClientIsRunning blocks while it polls, so another thread must reap the double; an unreaped
  // child stays in the process table.
  std::thread reaper([&] { ended = ending.WaitForExit(); });
  EXPECT_FALSE(patch::ClientIsRunning());
  reaper.join();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(prompter_->Questions().empty());
  EXPECT_THAT(status_, ::testing::Contains("等待客户端程序退出......"));
}

// Closes the client when asked, then answers Retry.
class ClosingPrompter : public app::Prompter {
 public:
  explicit ClosingPrompter(RunningDouble& client) : client_(client) {}
  int Ask(const std::string& text, const std::string&, unsigned) override {
    texts.push_back(text);
    client_.Stop();
    return app::IDRETRY;
  }
  std::vector<std::string> texts;

 private:
  RunningDouble& client_;
};

TEST_F(RunningClientsTest, AsksWithTheProgramNamesAndFollowsTheAnswer) {
  RunningDouble client(dir_ / "client/bin/zlmain.exe");
  ASSERT_TRUE(WaitUntilListed(client.Pid()));
  // The fixture's prompter answers Cancel, so the client counts as still running.
  EXPECT_TRUE(patch::ClientIsRunning());  // Cancel
  const auto questions = prompter_->Questions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].text,
            "发现运行的客户端有程序正在运行，请关闭以下程序后再点击“重试”按钮完成更新操作：\n"
            "\nzlmain.exe");
  EXPECT_EQ(questions[0].caption, "错误");
  EXPECT_EQ(questions[0].type, app::MB_RETRYCANCEL);
  EXPECT_THAT(Log(), HasSubstr("客户端有程序正在运行"));
  // One status line for each of the ten polls before asking.
  EXPECT_EQ(std::count(status_.begin(), status_.end(), "等待客户端程序退出......"), 10);

  ClosingPrompter closing(client);
  app::SetPrompter(&closing);
  EXPECT_FALSE(patch::ClientIsRunning());
  EXPECT_EQ(closing.texts.size(), 1u);
}

}  // namespace
}  // namespace patch_testing
