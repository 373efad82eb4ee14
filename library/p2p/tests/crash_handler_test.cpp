#include "p2p/shell/crash_handler.h"

#include <signal.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/test_support/temp_dir.h"
#include "doubles/doubles.h"

namespace {

TEST(CrashHandler, DumpNameCarriesTimeVersionAndIndex) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  EXPECT_EQ(p2p::DumpFileName(t, 27233, 0), "olvan-20240305-070809[27233]-0.dmp");
  EXPECT_EQ(p2p::DumpFileName(t, 27233, 9), "olvan-20240305-070809[27233]-9.dmp");
}

TEST(CrashHandler, MessageNamesTheFileAndTheCode) {
  const std::string message =
      p2p::CrashMessage("/games/zr/", "olvan-x.dmp", 0xB, reinterpret_cast<void*>(0x10));
  EXPECT_EQ(message.rfind("非常遗憾的通知您，程序内部发生了不可挽回的错误。\n", 0), 0u);
  EXPECT_NE(message.find("\t/games/zr/olvan-x.dmp\n文件里。"), std::string::npos) << message;
  EXPECT_NE(message.find("Exception Code: B, at address 0x10"), std::string::npos) << message;
}

// A crash in a child process: it writes the dump beside it and ends with a code that is not 0,
// so that its parent never takes it for a clean end.
TEST(CrashHandlerDeathTest, CrashWritesADumpAndExitsWith128PlusTheSignal) {
  // "fast" forks at this point: the child crashes in the directory chosen here.
  GTEST_FLAG_SET(death_test_style, "fast");
  testing_support::TempDir dir;
  doubles::ScopedChdir chdir(dir.Path());
  ASSERT_TRUE(chdir.ok());
  EXPECT_EXIT(
      {
        p2p::InstallCrashHandler(27233);
        p2p::SetCrashMessageShown(true);
        raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(128 + SIGSEGV), "Exception Code: B");
  EXPECT_EXIT(
      {
        p2p::InstallCrashHandler(27233);
        abort();
      },
      ::testing::ExitedWithCode(128 + SIGABRT), "");

  std::vector<std::string> dumps;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("olvan-", 0) == 0) dumps.push_back(name);
  }
  ASSERT_EQ(dumps.size(), 2u);  // the second crash never overwrites the first one's dump
  for (const auto& name : dumps) {
    EXPECT_NE(name.find("[27233]-"), std::string::npos) << name;
    const std::string text = dir.Read(name);
    EXPECT_NE(text.find("Backtrace:"), std::string::npos) << text;
    EXPECT_GT(text.size(), 40u) << text;  // frames follow
  }
}

}  // namespace
