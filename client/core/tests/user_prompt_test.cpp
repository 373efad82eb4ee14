/*
 * Tests the prompting layer: failure box text, the help page opened on OK, platform routing and
 * the console prompter. A ScriptedPrompter installed with SetPrompter answers and records
 * questions in place of the user. launchParameters.platformPort decides whether AskUser consults
 * the platform hook. The console cases run ConsolePrompter over in-memory FILE streams and then
 * read what it printed.
 */
#include "core/user_prompt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "base/test_support/temp_dir.h"
#include "core/startup_state.h"
#include "doubles/doubles.h"

namespace {

using testing_support::TempDir;

class PromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // AskUser and ShowUpdateFailure read the global launchParameters, so each test starts from
    // empty parameters, and TearDown restores them along with the prompter and the hook.
    saved_ = app::launchParameters;
    app::launchParameters = {};
  }
  void TearDown() override {
    app::SetPrompter(nullptr);
    app::SetPlatformQuestionHook(nullptr);
    app::launchParameters = saved_;
  }
  app::LaunchParameters saved_;
};

TEST_F(PromptTest, FailureTextForCode11) {
  EXPECT_EQ(app::FormatUpdateFailure("获取更新列表失败", 11),
            "获取更新列表失败\n\n编号：11\n疑为：网络错误\n请您：检查网络连接是否正常\n"
            "是否访问Zerulan客服专区查看详细帮助信息？");
  EXPECT_THAT(
      app::FormatUpdateFailure("m", 23),
      testing::HasSubstr(
          "编号：23\n疑为：Zerulan正在运行\n请您：退出已运行的Zerulan客户端后再尝试更新\n"));
}

TEST_F(PromptTest, FailureTextIsCutToTheBoxBufferOnACharacterBoundary) {
  std::string message(1019, 'x');
  // Each of these CJK characters is 3 bytes in UTF-8. The message alone makes 1025 bytes against
  // the 1023-byte limit, so the cut keeps 1019 + 3 = 1022 bytes and does not split the second
  // character.
  message += "更新";  // 6 bytes across the limit
  const std::string cut = app::FormatUpdateFailure(message, 21);
  EXPECT_EQ(cut, std::string(1019, 'x') + "更");
}

TEST_F(PromptTest, ShowUpdateFailureAsksAndOpensHelpOnOk) {
  TempDir dir;
  const std::string record = dir / "open.txt";
  doubles::ScopedEnv opener("ZP_OPEN_COMMAND", doubles::kRecorder);
  doubles::ScopedEnv recordFile("ZP_RECORD_FILE", record);

  // The scripted answers are given in order: Cancel to the first failure box and OK to the second.
  app::ScriptedPrompter prompter({app::IDCANCEL, app::IDOK});
  app::SetPrompter(&prompter);
  app::ShowUpdateFailure("cancelled one", 11);
  app::ShowUpdateFailure("accepted one", 21);

  const auto questions = prompter.Questions();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[1].caption, "Zerulan更新失败");
  EXPECT_EQ(questions[1].type, unsigned{app::MB_OKCANCEL});
  EXPECT_EQ(questions[1].text, app::FormatUpdateFailure("accepted one", 21));

  // The opener runs detached. Only the OK answer opened the page.
  ASSERT_EQ(doubles::WaitForRecords(record, 1).size(), 1u);
  // A second opener, had Cancel started one, would have written by now.
  const auto records = doubles::WaitForRecords(record, 2, 500);
  // The 500 ms wait for a second record shows that the Cancel answer started no opener.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].back(), app::HelpPageUrl());
  EXPECT_THAT(app::HelpPageUrl(), testing::EndsWith("/user_help.html?paper_id=83?from_game"));
}

TEST_F(PromptTest, PlatformModeSilencesTheFailureBox) {
  app::ScriptedPrompter prompter({app::IDOK});
  app::SetPrompter(&prompter);
  // Any nonzero port counts as platform mode, and ShowUpdateFailure then returns before it asks
  // anything.
  app::launchParameters.platformPort = 4321;
  app::ShowUpdateFailure("x", 11);
  EXPECT_TRUE(prompter.Questions().empty());
}

TEST_F(PromptTest, QuestionsGoToThePlatformOnlyWhileLinked) {
  app::ScriptedPrompter prompter({app::IDRETRY, app::IDRETRY});
  app::SetPrompter(&prompter);
  bool linked = true;
  int forwarded = 0;
  app::SetPlatformQuestionHook(
      [&](const std::string&, const std::string&, unsigned) -> std::optional<int> {
        if (!linked) return std::nullopt;
        ++forwarded;
        return app::IDCANCEL;
      });

  // No platform: the hook is not consulted.
  EXPECT_EQ(app::AskUser("q", "c", app::MB_RETRYCANCEL), app::IDRETRY);
  EXPECT_EQ(forwarded, 0);

  // Now the hook answers Cancel, and the prompter's scripted Retry is left unused, so the prompter
  // has still recorded only the first question.
  app::launchParameters.platformPort = 4321;
  EXPECT_EQ(app::AskUser("q", "c", app::MB_RETRYCANCEL), app::IDCANCEL);
  EXPECT_EQ(forwarded, 1);
  EXPECT_EQ(prompter.Questions().size(), 1u);

  linked = false;  // link lost: the ordinary prompt again
  EXPECT_EQ(app::AskUser("q", "c", app::MB_RETRYCANCEL), app::IDRETRY);
  EXPECT_EQ(prompter.Questions().size(), 2u);
}

TEST_F(PromptTest, ConsolePrompterReadsAnswersOrTakesTheDefault) {
  struct Case {
    const char* input;
    unsigned type;
    bool interactive;
    int expected;
  };
  const Case cases[] = {
      {"r\n", app::MB_RETRYCANCEL, true, app::IDRETRY},
      {"C\n", app::MB_RETRYCANCEL, true, app::IDCANCEL},
      {"what\nyes\n", app::MB_YESNO, true, app::IDYES},    // unknown answer: asked again
      {"\n", app::MB_OKCANCEL, true, app::IDOK},           // Enter: the first button
      {"", app::MB_RETRYCANCEL, true, app::IDCANCEL},      // input closed
      {"r\n", app::MB_RETRYCANCEL, false, app::IDCANCEL},  // nobody to ask
      {"", app::MB_YESNO, false, app::IDNO},
      {"", app::MB_OK | app::MB_ICONWARNING, false, app::IDOK},
  };
  for (const auto& c : cases) {
    std::string inputText = c.input;
    // An empty input uses an empty temporary file rather than a zero-length fmemopen buffer.
    // Reading it hits end of file at once.
    std::FILE* in =
        inputText.empty() ? std::tmpfile() : fmemopen(inputText.data(), inputText.size(), "r");
    char* outBuffer = nullptr;
    std::size_t outSize = 0;
    std::FILE* out = open_memstream(&outBuffer, &outSize);
    app::ConsolePrompter prompter(in, out, c.interactive);
    EXPECT_EQ(prompter.Ask("文本", "标题", c.type), c.expected) << c.input;
    std::fclose(out);
    std::fclose(in);
    EXPECT_THAT(std::string(outBuffer, outSize), testing::HasSubstr("标题"));
    EXPECT_THAT(std::string(outBuffer, outSize), testing::HasSubstr("文本"));
    std::free(outBuffer);
  }
}

TEST_F(PromptTest, ConsolePrompterKeepsServerTextsOffTheTerminal) {
  char* outBuffer = nullptr;
  std::size_t outSize = 0;
  std::FILE* out = open_memstream(&outBuffer, &outSize);
  std::FILE* in = std::tmpfile();
  app::ConsolePrompter prompter(in, out, false);
  // The message and the caption carry escape sequences and a BEL inside server-like text.
  prompter.Ask(
      app::FormatUpdateFailure("获取更新列表失败， 404 \x1b]0;owned\x07Not\x1b[8m Found", 11),
      "Zerulan\x1b[2J更新失败", app::MB_OKCANCEL);
  std::fclose(out);
  std::fclose(in);
  const std::string text(outBuffer, outSize);
  std::free(outBuffer);
  // The message keeps its own lines.
  EXPECT_THAT(text, testing::HasSubstr(
                        "== Zerulan更新失败 ==\n获取更新列表失败， 404 Not Found\n\n编号：11\n"));
  // No ESC byte may reach the output, not even as part of a sequence that was only partly removed.
  EXPECT_EQ(text.find('\033'), std::string::npos) << testing::PrintToString(text);
  EXPECT_EQ(text.find('\a'), std::string::npos) << testing::PrintToString(text);
}

}  // namespace
