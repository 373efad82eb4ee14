/*
 * Tests for the Logger. They cover the header, info and error-frame formats with CR LF line ends,
 * dropping entries before Open, keeping the first of two Opens, turning off on an unopenable file,
 * and truncation on each start. They also check that entries from many threads stay whole, and
 * that OpenLogFile makes the process logger the log sink. A fixed clock makes the time fields
 * exact.
 */
#include "app/log_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "base/test_support/temp_dir.h"
#include "core/startup_state.h"

namespace {

using testing_support::TempDir;

// 47 asterisks, the frame line that surrounds every error entry.
const std::string kFrame(47, '*');

// 2014-03-05 09:12:01 local time, whatever the machine's zone.
std::time_t FixedTime() {
  // tm_year counts from 1900 and tm_mon from 0, so 114 and 2 mean 2014 and March. tm_isdst -1 lets
  // mktime choose daylight saving, so the time reads back as 09:12:01 local.
  std::tm t{};
  t.tm_year = 114;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 12;
  t.tm_sec = 1;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(LogFile, WritesHeaderInfoAndErrorFramesWithCrLf) {
  TempDir root;
  app::Logger logger;
  logger.SetClock(FixedTime);
  ASSERT_EQ(logger.Open(root.Path(), "zezaza.log"), 0);
  logger.Info("客户端路径: D:\\Games\\client\\");
  logger.Error("first line\nsecond line");
  logger.Info("客户端类型: 3");

  // Every "\n" becomes CR LF, including the one inside the error message, while backslashes pass
  // through unchanged.
  EXPECT_EQ(root.Read("Log/zezaza.log"),
            "[2014-03-05 09:12:01] Filename: zezaza.log\r\n"
            "[09:12:01] [ZEzazaTool] 客户端路径: D:\\Games\\client\\\r\n"
            "[09:12:01] [ZEzazaTool] [ERROR]\r\n" +
                kFrame + "\r\nfirst line\r\nsecond line\r\n" + kFrame +
                "\r\n"
                "[09:12:01] [ZEzazaTool] 客户端类型: 3\r\n");
}

TEST(LogFile, WritesBeforeOpenAreDroppedAndASecondOpenIsIgnored) {
  TempDir root;
  app::Logger logger;
  logger.SetClock(FixedTime);
  logger.Info("dropped info");
  logger.Error("dropped error");
  // Entries before Open write nothing at all; not even the Log folder's file is created.
  EXPECT_FALSE(root.Exists("Log/zezaza.log"));

  ASSERT_EQ(logger.Open(root.Path(), "zezaza.log"), 0);
  // The second Open fails and binds nothing, so "kept" goes to the first file.
  EXPECT_EQ(logger.Open(root.Path(), "pre_zezaza.log"), -1);
  logger.Info("kept");
  EXPECT_FALSE(root.Exists("Log/pre_zezaza.log"));
  const std::string text = root.Read("Log/zezaza.log");
  EXPECT_THAT(text, testing::HasSubstr("kept"));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("dropped")));
}

TEST(LogFile, UnopenableFileTurnsLoggingOff) {
  TempDir root;
  // A plain file named Log makes the folder impossible, so fopen fails and Open returns -1.
  root.Write("Log", "a file where the folder should be");
  app::Logger logger;
  EXPECT_EQ(logger.Open(root.Path(), "zezaza.log"), -1);
  EXPECT_FALSE(logger.IsOpen());
  // Entries are dropped because bound_ stays false, and no write to a null file is tried.
  logger.Info("nowhere");  // must not crash
}

TEST(LogFile, EachStartTruncatesTheFile) {
  TempDir root;
  {
    app::Logger first;
    ASSERT_EQ(first.Open(root.Path(), "zezaza.log"), 0);
    first.Info("first run");
  }
  app::Logger second;
  ASSERT_EQ(second.Open(root.Path(), "zezaza.log"), 0);
  second.Info("second run");
  const std::string text = root.Read("Log/zezaza.log");
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("first run")));
  EXPECT_THAT(text, testing::HasSubstr("second run"));
}

TEST(LogFile, EntriesFromManyThreadsNeverInterleave) {
  TempDir root;
  app::Logger logger;
  ASSERT_EQ(logger.Open(root.Path(), "zezaza.log"), 0);
  // 8 threads writing 300 entries each, every third an error frame, to force contention on the
  // lock.
  constexpr int kThreads = 8;
  constexpr int kEntries = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < kEntries; ++i) {
        const std::string body = "thread " + std::to_string(t) + " entry " + std::to_string(i);
        if (i % 3 == 0) {
          logger.Error(body + "\ncontinued");
        } else {
          logger.Info(body);
        }
      }
    });
  }
  for (auto& th : threads)
    th.join();

  // Every entry must be whole: an info line, or the five lines of an error frame in order.
  const std::string text = root.Read("Log/zezaza.log");
  std::vector<std::string> lines;
  // Skips the header line written by Open.
  std::size_t pos = text.find("\r\n") + 2;  // after the header
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "last line not terminated";
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  const std::regex info(R"(\[\d\d:\d\d:\d\d\] \[ZEzazaTool\] thread \d+ entry \d+)");
  const std::regex errorHead(R"(\[\d\d:\d\d:\d\d\] \[ZEzazaTool\] \[ERROR\])");
  const std::regex errorBody(R"(thread \d+ entry \d+)");
  int infos = 0, errors = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (std::regex_match(lines[i], info)) {
      ++infos;
      continue;
    }
    ASSERT_TRUE(std::regex_match(lines[i], errorHead)) << "line " << i << ": " << lines[i];
    // An error head must be followed by its four lines; otherwise an entry was cut.
    ASSERT_LT(i + 4, lines.size());
    EXPECT_EQ(lines[i + 1], kFrame);
    EXPECT_TRUE(std::regex_match(lines[i + 2], errorBody)) << lines[i + 2];
    EXPECT_EQ(lines[i + 3], "continued");
    EXPECT_EQ(lines[i + 4], kFrame);
    i += 4;
    ++errors;
  }
  // i % 3 == 0 holds for 100 of i = 0..299, which is (300 + 2) / 3. That gives 800 errors and 2400
  // entries in all.
  EXPECT_EQ(errors, kThreads * ((kEntries + 2) / 3));
  EXPECT_EQ(infos + errors, kThreads * kEntries);
}

TEST(LogFile, OpeningTheProcessLogFileMakesItTheSink) {
  // The process's logger binds one file for the process's life.
  static TempDir root;
  const std::string savedRoot = app::logRoot;
  app::logRoot = root.Path();
  ASSERT_EQ(app::OpenLogFile("zezaza.log"), 0);
  // Restoring logRoot does not move the log: the logger keeps the file it opened.
  app::logRoot = savedRoot;

  // LogInfo and LogError reach the file only through the sink that OpenLogFile installed.
  app::LogInfo("客户端类型: %d", 3);
  app::LogError("%s", "broken");
  const std::string text = root.Read("Log/zezaza.log");
  EXPECT_THAT(text, testing::HasSubstr("] [ZEzazaTool] 客户端类型: 3\r\n"));
  EXPECT_THAT(text, testing::HasSubstr("] [ZEzazaTool] [ERROR]\r\n" + kFrame + "\r\nbroken\r\n"));
}

}  // namespace
