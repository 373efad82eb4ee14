/*
 * Tests the game launch code against a recorder program copied into a temporary client directory
 * under the client's program names. The fixture points ZP_RECORD_FILE at a record file and clears
 * ZP_RECORD_EXIT. Each test compares the records it expects, the client directory followed by the
 * arguments, with what the started program left behind. The fixture also forces the non-Wine path
 * and installs a scripted prompter, so any question the launch code would ask can be inspected,
 * and it restores both afterwards. The cases cover choosing the edition and argument string from
 * zr1.ini's launchtype, the autorun value and Wine, and starting, finding and failing to find
 * programs.
 */
#include "launch/game_start.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.h"
#include "core/startup_state.h"
#include "core/tests/client_dir_fixture.h"
#include "core/user_prompt.h"
#include "doubles/doubles.h"
#include "os/files.h"

namespace {

using Record = std::vector<std::string>;

class GameStartTest : public app_testing::ClientDirTest {
 protected:
  void SetUp() override {
    ClientDirTest::SetUp();
    // isWine is global, so its value is saved before being forced off and restored in TearDown,
    // which keeps one test's Wine setting from leaking into the next.
    savedWine_ = app::isWine;
    app::isWine = false;
    app::SetPrompter(&prompter_);
  }
  void TearDown() override {
    // Teardown runs in the reverse order of SetUp, so the prompter is detached before the base
    // fixture cleans up the directory.
    app::SetPrompter(nullptr);
    app::isWine = savedWine_;
    ClientDirTest::TearDown();
  }

  // nullopt: no zr1.ini at all.
  void SetLaunchType(const std::optional<std::string>& value) {
    if (value) {
      // Writes CRLF lines under a [Setting] section; with nullopt the file is removed instead, so
      // a case never sees the previous case's launchtype.
      dir_.Write("zr1.ini", "[Setting]\r\nlaunchtype=" + *value + "\r\n");
    } else if (dir_.Exists("zr1.ini")) {
      ASSERT_TRUE(os::DeleteFile(dir_ / "zr1.ini"));
    }
  }

  // The recorder under one of the client's program names.
  void InstallClientProgram(const std::string& name) {
    ASSERT_TRUE(os::CopyFileOverwrite(doubles::kRecorder, dir_ / name));
  }

  app::ScriptedPrompter prompter_;
  // Members are initialised in declaration order, so record_ must come before recordFile_, which
  // points ZP_RECORD_FILE at it for the test's lifetime.
  const std::string record_ = dir_ / "record.txt";
  doubles::ScopedEnv recordFile_{"ZP_RECORD_FILE", record_};
  // Starts with ZP_RECORD_EXIT cleared; a test that needs an exit code sets it with its own
  // ScopedEnv.
  doubles::ScopedEnv recordExit_{"ZP_RECORD_EXIT", std::nullopt};

 private:
  bool savedWine_ = false;
};

struct CommandCase {
  const char* name;
  std::optional<std::string> launchType;  // nullopt: no zr1.ini
  bool wine;
  std::function<launch::GameCommand()> command;
  std::string executable;
  std::string arguments;
};

TEST_F(GameStartTest, ChoosesTheEditionAndArguments) {
  using launch::AutorunStartCommand;
  using launch::PlatformStartCommand;
  using launch::WindowStartCommand;
  // In the autorun cases a is the low byte and b the next. b = 1 picks zlmain.exe and b = 0 picks
  // zltab.exe whatever launchtype says, while b = 7 falls back to launchtype read as a number. The
  // argument keeps the upper 16 bits, and its low 16 bits are expected to be 1 for a = 2 and 0 for
  // a = 0 or 1. For example, 0x01FF0102 is expected as 33488897 = 0x01FF0001, and 0x80000102
  // prints signed as -2147483647. Wine is expected to force zlmain.exe for platform starts but not
  // for window starts.
  const std::vector<CommandCase> cases = {
      {"window, no zr1.ini", std::nullopt, false, [] { return WindowStartCommand(77); },
       "zltab.exe", "___only_for_zrq_welcome_start_game___ 0"},
      {"window, launchtype 0", "0", false, [] { return WindowStartCommand(77); }, "zltab.exe",
       "___only_for_zrq_welcome_start_game___ 0"},
      {"window, launchtype 2", "2", false, [] { return WindowStartCommand(123456); }, "zlmain.exe",
       "__start_by_zl_launcher__ 123456 0"},
      // Compared as text, so "00" is not "0".
      {"window, launchtype 00", "00", false, [] { return WindowStartCommand(5); }, "zlmain.exe",
       "__start_by_zl_launcher__ 5 0"},
      {"window ignores Wine", "0", true, [] { return WindowStartCommand(5); }, "zltab.exe",
       "___only_for_zrq_welcome_start_game___ 0"},
      {"autorun a=2 b=1", std::nullopt, false, [] { return AutorunStartCommand(0x01FF0102); },
       "zlmain.exe", "___only__for_zrq__autorun__game___ 33488897"},
      {"autorun b=0 despite launchtype", "2", false, [] { return AutorunStartCommand(0x00030001); },
       "zltab.exe", "___only__for_zrq__autorun__game___ 196608"},
      {"autorun b=7, launchtype 2", "2", false, [] { return AutorunStartCommand(0x00000702); },
       "zlmain.exe", "___only__for_zrq__autorun__game___ 1"},
      {"autorun b=7, no launchtype", std::nullopt, false,
       [] { return AutorunStartCommand(0x00000700); }, "zltab.exe",
       "___only__for_zrq__autorun__game___ 0"},
      // Other bytes read launchtype as a number: "00" is zero.
      {"autorun b=7, launchtype 00", "00", false, [] { return AutorunStartCommand(0x00000700); },
       "zltab.exe", "___only__for_zrq__autorun__game___ 0"},
      {"autorun b=7, launchtype 3abc", "3abc", false,
       [] { return AutorunStartCommand(0x00000700); }, "zlmain.exe",
       "___only__for_zrq__autorun__game___ 0"},
      {"autorun top bit set", std::nullopt, false,
       [] { return AutorunStartCommand(static_cast<std::int32_t>(0x80000102u)); }, "zlmain.exe",
       "___only__for_zrq__autorun__game___ -2147483647"},
      {"platform, no zr1.ini", std::nullopt, false, [] { return PlatformStartCommand(4321); },
       "zltab.exe", "___only_for_zrq_welcome_start_game___ 4321"},
      {"platform, launchtype 1", "1", false, [] { return PlatformStartCommand(4321); },
       "zlmain.exe", "__start_by_zl_launcher__ 0 4321"},
      {"platform under Wine", "0", true, [] { return PlatformStartCommand(4321); }, "zlmain.exe",
       "__start_by_zl_launcher__ 0 4321"},
  };
  // Each case rewrites zr1.ini and isWine before it builds the command, so the cases do not depend
  // on their order; SCOPED_TRACE names the failing case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLaunchType(c.launchType);
    app::isWine = c.wine;
    // The command is built through a lambda, so it reads zr1.ini and isWine only after they are
    // set for this case.
    const launch::GameCommand command = c.command();
    EXPECT_EQ(command.executable, c.executable);
    EXPECT_EQ(command.arguments, c.arguments);
  }
}

TEST_F(GameStartTest, RunProgramStartsInTheClientDirectory) {
  InstallClientProgram("zltab.exe");
  // The launcher's own current directory is not the client's.
  testing_support::TempDir elsewhere;
  // Moving the current directory to an unrelated temp directory means a program started relative
  // to it would show a different first field in its record.
  doubles::ScopedChdir chdir(elsewhere.Path());
  ASSERT_TRUE(chdir.ok());

  // The first field of each expected record is the client directory, and the arguments follow it
  // split on spaces.
  ASSERT_TRUE(launch::RunProgram("zltab.exe", "___only_for_zrq_welcome_start_game___ 0"));
  EXPECT_THAT(
      doubles::WaitForRecords(record_, 1),
      testing::ElementsAre(Record{dir_.Path(), "___only_for_zrq_welcome_start_game___", "0"}));
  // With no arguments the expected record is the directory alone; WaitForRecords waits for two
  // records, and Contains checks that one of them is that record.
  ASSERT_TRUE(launch::RunProgram("zltab.exe", std::nullopt));
  EXPECT_THAT(doubles::WaitForRecords(record_, 2), testing::Contains(Record{dir_.Path()}));
  // Successful starts are expected never to go through the prompter.
  EXPECT_TRUE(prompter_.Questions().empty());
}

TEST_F(GameStartTest, RunProgramHandsBackTheKeptProcess) {
  InstallClientProgram("zlmain.exe");
  // This ScopedEnv is constructed after the fixture's, so it sets the exit code the recorder is
  // expected to return, and it is undone first.
  doubles::ScopedEnv exitCode("ZP_RECORD_EXIT", "7");
  os::Process client;
  // Passing a Process asks RunProgram to hand back the started process, so the test can wait for
  // it and read its exit code.
  ASSERT_TRUE(launch::RunProgram("zlmain.exe", "__start_by_zl_launcher__ 99 0", &client));
  ASSERT_TRUE(client.Valid());
  ASSERT_TRUE(client.Wait(-1));
  EXPECT_EQ(client.ExitCode(), 7);
  // The process has already exited, so the records are read directly rather than waited for.
  EXPECT_THAT(doubles::ReadRecords(record_),
              testing::ElementsAre(Record{dir_.Path(), "__start_by_zl_launcher__", "99", "0"}));
}

TEST_F(GameStartTest, RunProgramFindsTheProgramInAnyCase) {
  // The installed file differs from the requested name only in letter case.
  InstallClientProgram("ZLTab.EXE");
  ASSERT_TRUE(launch::RunProgram("zltab.exe", "x"));
  EXPECT_THAT(doubles::WaitForRecords(record_, 1), testing::ElementsAre(Record{dir_.Path(), "x"}));
}

TEST_F(GameStartTest, RunProgramAsksWhenTheProgramIsMissing) {
  os::Process client;
  // With nothing installed under that name the call fails, leaves the Process invalid, and is
  // expected to ask exactly one OK-only question with the given text and caption.
  EXPECT_FALSE(launch::RunProgram("zlmain.exe", "__start_by_zl_launcher__ 1 0", &client));
  EXPECT_FALSE(client.Valid());
  const auto questions = prompter_.Questions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].text, "启动程序失败");
  EXPECT_EQ(questions[0].caption, "Zerulan更新程序");
  EXPECT_EQ(questions[0].type, unsigned{app::MB_OK});
}

TEST_F(GameStartTest, LaunchFromPlatformStartsTheChosenEditionSilently) {
  InstallClientProgram("zltab.exe");
  launch::LaunchFromPlatform(4321);
  EXPECT_THAT(
      doubles::WaitForRecords(record_, 1),
      testing::ElementsAre(Record{dir_.Path(), "___only_for_zrq_welcome_start_game___", "4321"}));

  // zlmain.exe is missing: nothing starts and nobody is asked.
  app::isWine = true;
  // Under Wine the platform start chooses zlmain.exe, which is not installed yet, so this call is
  // expected to record nothing.
  launch::LaunchFromPlatform(4321);
  InstallClientProgram("zlmain.exe");
  // With zlmain.exe installed the same route succeeds; the exactly two expected records show that
  // the 4321 call under Wine left none.
  launch::LaunchFromPlatform(55);
  EXPECT_THAT(
      doubles::WaitForRecords(record_, 2),
      testing::ElementsAre(Record{dir_.Path(), "___only_for_zrq_welcome_start_game___", "4321"},
                           Record{dir_.Path(), "__start_by_zl_launcher__", "0", "55"}));
  EXPECT_TRUE(prompter_.Questions().empty());
}

}  // namespace
