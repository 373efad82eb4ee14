/*
 * Tests os::OpenWithDefaultApplication by pointing ZP_OPEN_COMMAND, or xdg-open on PATH, at a
 * recorder program that logs its working directory and arguments to a record file. The fixture
 * sets those variables and the working directory for each test. The tests compare the recorded
 * argument lists, check that the call fails when nothing can be started, and check that it returns
 * without waiting for the opener.
 */
#include "os/shell_open.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/test_support/temp_dir.h"
#include "doubles/doubles.h"

namespace {

namespace fs = std::filesystem;
using doubles::ScopedChdir;
using doubles::ScopedEnv;
using testing_support::TempDir;
using Args = std::vector<std::string>;

// The opener is zp_recorder, run in a scratch directory so stray files would show.
class ShellOpen : public testing::Test {
 protected:
  std::string Record() const { return dir_ / "record"; }

  // Members are built in declaration order, so dir_ exists before the settings and the chdir that
  // use its path.
  TempDir dir_;
  ScopedEnv recordFile_{"ZP_RECORD_FILE", dir_ / "record"};
  ScopedEnv recordExit_{"ZP_RECORD_EXIT", std::nullopt};
  ScopedEnv command_{"ZP_OPEN_COMMAND", doubles::kRecorder};
  ScopedChdir in_{dir_.Path()};
};

TEST_F(ShellOpen, TargetReachesTheOpenerAsOneArgumentUntouched) {
  ASSERT_TRUE(in_.ok());
  const std::string targets[] = {
      "https://example.com/news?id=1&lang=en#top",
      "/home/user/My Files/readme.txt",
      "x; touch pwned",
      "$(touch pwned)",
      "`touch pwned`",
      "a | touch pwned > out",
      R"(say "hi")",
      R"(C:\Games\folder\)",
      " padded ",
      "-n",
  };
  size_t count = 0;
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(os::OpenWithDefaultApplication(target));
    // The opener runs on its own, so the test waits until the record holds the running count of
    // entries before reading the newest one.
    const auto records = doubles::WaitForRecords(Record(), ++count);
    ASSERT_EQ(records.size(), count);
    EXPECT_EQ(records.back(), (Args{fs::current_path(), target}));
  }
  // Had any target been run through a shell, its metacharacters would have created pwned or out.
  EXPECT_FALSE(dir_.Exists("pwned"));
  EXPECT_FALSE(dir_.Exists("out"));
}

TEST_F(ShellOpen, WithoutAConfiguredCommandRunsXdgOpenFromPath) {
  ASSERT_TRUE(in_.ok());
  fs::create_directory(dir_ / "bin");
  fs::create_symlink(doubles::kRecorder, dir_ / "bin/xdg-open");
  ScopedEnv path("PATH", dir_ / "bin");
  size_t count = 0;
  // An unset ZP_OPEN_COMMAND and an empty one must both fall back to xdg-open.
  for (const auto& command : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(command ? "empty" : "unset");
    ScopedEnv unset("ZP_OPEN_COMMAND", command);
    ASSERT_TRUE(os::OpenWithDefaultApplication("https://example.com/"));
    const auto records = doubles::WaitForRecords(Record(), ++count);
    ASSERT_EQ(records.size(), count);
    EXPECT_EQ(records.back(), (Args{fs::current_path(), "https://example.com/"}));
  }
}

TEST_F(ShellOpen, FalseWhenNothingCanBeStarted) {
  ASSERT_TRUE(in_.ok());
  fs::create_directory(dir_ / "empty");
  const struct {
    std::string what;
    std::optional<std::string> command;
    std::string target;
  } cases[] = {
      {"missing opener", "/nonexistent/opener", "https://example.com/"},
      {"no xdg-open on PATH", std::nullopt, "https://example.com/"},
      {"empty target", doubles::kRecorder, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // PATH points at an empty directory, so no xdg-open can be found there.
    ScopedEnv path("PATH", dir_ / "empty");
    ScopedEnv command("ZP_OPEN_COMMAND", c.command);
    EXPECT_FALSE(os::OpenWithDefaultApplication(c.target));
  }
  // None of the cases may have started the recorder.
  EXPECT_TRUE(doubles::ReadRecords(Record()).empty());
}

// Live children of ours whose program is `name`, from /proc/<pid>/stat ("pid (comm) state ppid").
std::vector<int> ChildrenNamed(const std::string& name) {
  std::vector<int> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const auto open = stat.find('(');
    // rfind is used because the program name between the parentheses may itself contain ")".
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    // After the closing parenthesis the fields are the state letter, then the parent pid.
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    // Zombies are skipped, so an opener that already exited but was not yet reaped does not count.
    if (ppid == getpid() && state != 'Z' && stat.substr(open + 1, close - open - 1) == name) {
      pids.push_back(std::stoi(pid));
    }
  }
  return pids;
}

TEST_F(ShellOpen, DoesNotWaitForTheOpener) {
  // An opener that takes its target as seconds to sleep: if the call waited, it would be gone.
  ScopedEnv command("ZP_OPEN_COMMAND", "sleep");
  ASSERT_TRUE(os::OpenWithDefaultApplication("60"));
  const auto openers = ChildrenNamed("sleep");
  // One live sleep child shows that the call returned while the opener was still running.
  ASSERT_EQ(openers.size(), 1u);
  // The sleep is killed so it does not run on for 60 seconds after the test.
  kill(openers[0], SIGKILL);
}

}  // namespace
