/*
 * Tests the log that p2p::OpenLog loads from a shared library: which levels are written, the line
 * format, lines longer than the quick buffer, the shifting of older logs into numbered files, and
 * what happens when the library is missing or asked for another interface version. Each test gets
 * its own temporary directory, and the fixture's destructor closes the log, so a log left open by
 * one test never carries into the next.
 */
#include "p2p/log/p2p_log.h"

#include <string>

#include <gtest/gtest.h>

#include "base/test_support/temp_dir.h"
#include "os/shared_library.h"
#include "p2p/log/p2plog_api.h"

namespace {

using testing_support::TempDir;

struct LogFixture : ::testing::Test {
  TempDir dir;
  std::string directory = dir.Path() + "/";
  ~LogFixture() override { p2p::CloseLog(); }

  bool Open(int level, int maxOldLog) {
    std::string error;
    // ZP_P2PLOG is the library to load; on failure the error text is shown with the failed
    // expectation.
    const bool ok = p2p::OpenLog(ZP_P2PLOG, directory, "p2p.log", level, maxOldLog, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
};

TEST_F(LogFixture, WritesLinesUpToItsLevel) {
  ASSERT_TRUE(Open(5, 10));
  p2p::LogInfo("param.mode=%d", 1);
  p2p::LogError("broken %s", "pipe");
  p2p::Log(p2p::LogLevel::kDebug, "too detailed");
  p2p::LogInfo("%s", std::string(3000, 'x').c_str());  // longer than the quick buffer
  p2p::CloseLog();
  p2p::LogInfo("after close");  // dropped, not a crash

  const std::string text = dir.Read("p2p.log");
  // The bracketed number is the message's level: info is written as 5 and error as 1, while debug
  // lies above level 5 and is dropped.
  EXPECT_NE(text.find("] [5] param.mode=1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] [1] broken pipe\r\n"), std::string::npos);
  EXPECT_EQ(text.find("too detailed"), std::string::npos);
  EXPECT_NE(text.find(std::string(3000, 'x') + "\r\n"), std::string::npos);
  EXPECT_EQ(text.find("after close"), std::string::npos);
}

TEST_F(LogFixture, KeepsMaxOldLogOlderLogs) {
  dir.Write("p2p.log", "run3");
  dir.Write("p2p.log.1", "run2");
  dir.Write("p2p.log.2", "run1");
  ASSERT_TRUE(Open(5, 2));
  // With a limit of 2, each existing log moves up one number, and the one that would become
  // p2p.log.3 is removed.
  p2p::CloseLog();
  EXPECT_EQ(dir.Read("p2p.log.1"), "run3");
  EXPECT_EQ(dir.Read("p2p.log.2"), "run2");
  EXPECT_FALSE(dir.Exists("p2p.log.3"));  // run1 was the third old log

  // With a limit of 0, every older log is removed, but p2p.log is still created.
  ASSERT_TRUE(Open(5, 0));  // keep none
  p2p::CloseLog();
  EXPECT_TRUE(dir.Exists("p2p.log"));
  EXPECT_FALSE(dir.Exists("p2p.log.1"));
  EXPECT_FALSE(dir.Exists("p2p.log.2"));
}

TEST_F(LogFixture, MissingLibraryLogsNothing) {
  std::string error;
  // No file was ever written at this path, so loading fails; the error must be filled, and later
  // log calls write nothing.
  EXPECT_FALSE(p2p::OpenLog(dir / "p2plog.dll", directory, "p2p.log", 5, 10, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(p2p::LogIsOpen());
  p2p::LogInfo("nowhere");
  EXPECT_FALSE(dir.Exists("p2p.log"));
}

TEST_F(LogFixture, LibraryRefusesAnotherVersion) {
  os::SharedLibrary library;
  ASSERT_TRUE(library.Open(ZP_P2PLOG)) << library.Error();
  // Calls the library's Create directly: for a version other than its own it must return null and
  // create no log file.
  auto create = reinterpret_cast<P2PLogCreateFn>(library.Symbol("Create"));
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create(P2PLOG_INTERFACE_VERSION + 1, directory.c_str(), "p2p.log", 5, 10), nullptr);
  EXPECT_FALSE(dir.Exists("p2p.log"));
}

}  // namespace
