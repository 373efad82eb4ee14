// LogInfo and LogError deliver through whatever sink is installed, and only while it is open.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"

namespace {

class RecordingSink : public app::LogSink {
 public:
  bool IsOpen() override { return open; }
  void Info(std::string_view message) override {
    entries.push_back("info: " + std::string(message));
  }
  void Error(std::string_view message) override {
    entries.push_back("error: " + std::string(message));
  }

  bool open = true;
  std::vector<std::string> entries;
};

class LogSinkTest : public ::testing::Test {
 protected:
  void TearDown() override { app::SetLogSink(nullptr); }
  RecordingSink sink_;
};

TEST_F(LogSinkTest, EntriesReachTheInstalledSinkFormatted) {
  app::SetLogSink(&sink_);
  app::LogInfo("客户端类型: %d", 3);
  app::LogError("打开文件%s失败", "a.wdf");
  app::LogInfo("%s", "");
  EXPECT_EQ(sink_.entries, (std::vector<std::string>{"info: 客户端类型: 3",
                                                     "error: 打开文件a.wdf失败", "info: "}));
}

TEST_F(LogSinkTest, ASinkThatIsNotOpenGetsNothing) {
  sink_.open = false;
  app::SetLogSink(&sink_);
  app::LogInfo("dropped %d", 1);
  app::LogError("dropped %d", 2);
  EXPECT_TRUE(sink_.entries.empty());

  sink_.open = true;
  app::LogInfo("kept");
  EXPECT_EQ(sink_.entries, std::vector<std::string>{"info: kept"});
}

TEST_F(LogSinkTest, WithoutASinkEntriesAreDropped) {
  app::SetLogSink(&sink_);
  app::SetLogSink(nullptr);
  app::LogInfo("dropped");
  app::LogError("dropped");
  EXPECT_TRUE(sink_.entries.empty());

  RecordingSink second;
  app::SetLogSink(&second);
  app::LogInfo("to the second");
  EXPECT_TRUE(sink_.entries.empty());
  EXPECT_EQ(second.entries, std::vector<std::string>{"info: to the second"});
}

}  // namespace
