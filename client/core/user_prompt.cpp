/*
 * Routes the launcher's questions to an answerer and builds the update-failure box. AskUser tries
 * the platform hook when a platform port is set, then falls back to the installed Prompter, or to
 * a ConsolePrompter created on first use. A single StateLock guards the installed prompter and the
 * hook, and each prompter locks itself so that only one question runs at a time. ShowUpdateFailure
 * formats a message from the failure table, cut to the box size, and opens the help page when the
 * answer is OK.
 */
#include "core/user_prompt.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/terminal_text.h"
#include "base/utf8_cut.h"
#include "core/constants.h"
#include "core/log.h"
#include "core/startup_state.h"
#include "os/shell_open.h"

namespace app {

// Only the low four type bits select the button set, so icon flags such as MB_ICONWARNING do not
// change the answer. MB_OK | MB_ICONWARNING still gives IDOK.
int DefaultAnswer(unsigned type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
      return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    case MB_YESNO:
      return IDNO;
    default:
      return IDOK;
  }
}

namespace {

struct Choice {
  char key;
  const char* label;
  int code;
};

// The first entry of each list is the button that a bare Enter picks. Each key is lower-case
// because Ask folds the typed letter to lower-case before comparing.
std::vector<Choice> ChoicesOf(unsigned type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{'o', "[O]K", IDOK}, {'c', "[C]ancel", IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{'a', "[A]bort", IDABORT}, {'r', "[R]etry", IDRETRY}, {'i', "[I]gnore", IDIGNORE}};
    case MB_YESNOCANCEL:
      return {{'y', "[Y]es", IDYES}, {'n', "[N]o", IDNO}, {'c', "[C]ancel", IDCANCEL}};
    case MB_YESNO:
      return {{'y', "[Y]es", IDYES}, {'n', "[N]o", IDNO}};
    case MB_RETRYCANCEL:
      return {{'r', "[R]etry", IDRETRY}, {'c', "[C]ancel", IDCANCEL}};
    default:
      return {{'o', "[O]K", IDOK}};
  }
}

// "?" is returned only for a code that the type's buttons do not contain.
const char* LabelOf(unsigned type, int code) {
  for (const Choice& c : ChoicesOf(type)) {
    if (c.code == code) return c.label;
  }
  return "?";
}

}  // namespace

// Interactive only when standard input is a terminal. Otherwise every question takes DefaultAnswer
// without reading.
ConsolePrompter::ConsolePrompter() : ConsolePrompter(stdin, stderr, isatty(STDIN_FILENO) == 1) {}

ConsolePrompter::ConsolePrompter(std::FILE* in, std::FILE* out, bool interactive)
    : in_(in), out_(out), interactive_(interactive) {}

int ConsolePrompter::Ask(const std::string& text, const std::string& caption, unsigned type) {
  std::lock_guard<std::mutex> guard(lock_);
  const std::vector<Choice> choices = ChoicesOf(type);
  // Questions carry server texts (the update failure's status line): nothing of theirs may act on
  // the terminal. Their own line breaks stay.
  std::fprintf(out_, "\n== %s ==\n%s\n", base::TerminalSafeText(caption).c_str(),
               base::TerminalSafeText(text, base::LineFeeds::kKeep).c_str());
  // Non-interactive prompters still print the question so the log shows it, then report the
  // default answer they chose.
  if (!interactive_) {
    const int answer = DefaultAnswer(type);
    std::fprintf(out_, "(no terminal to ask: answered %s)\n", LabelOf(type, answer));
    std::fflush(out_);
    return answer;
  }
  // The loop repeats until a line matches a key. An unknown answer prints the button prompt again,
  // as in "what" then "yes" giving IDYES.
  for (;;) {
    std::string prompt;
    for (const Choice& c : choices)
      prompt += (prompt.empty() ? "" : " / ") + std::string(c.label);
    std::fprintf(out_, "%s: ", prompt.c_str());
    std::fflush(out_);
    char line[256];
    // End of input, or a read error, ends the question with DefaultAnswer, so a closed stdin
    // cannot loop forever.
    if (std::fgets(line, sizeof line, in_) == nullptr) {
      const int answer = DefaultAnswer(type);
      std::fprintf(out_, "\n(input closed: answered %s)\n", LabelOf(type, answer));
      return answer;
    }
    const char* p = line;
    while (*p == ' ' || *p == '\t')
      ++p;
    // A bare Enter takes the first button, as the default button of a message box does.
    if (*p == '\n' || *p == '\r' || *p == '\0') return choices.front().code;
    // OR-ing with 0x20 turns an ASCII upper-case letter into lower-case, so "C" matches the 'c'
    // key. Only the first non-blank character is looked at.
    const char key = static_cast<char>(*p | 0x20);
    for (const Choice& c : choices) {
      if (c.key == key) return c.code;
    }
  }
}

// The answers are copied into a deque so that each Ask can take the front one in order.
ScriptedPrompter::ScriptedPrompter(std::vector<int> answers, int fallback)
    : answers_(answers.begin(), answers.end()), fallback_(fallback) {}

int ScriptedPrompter::Ask(const std::string& text, const std::string& caption, unsigned type) {
  std::lock_guard<std::mutex> guard(lock_);
  questions_.push_back({text, caption, type});
  if (!answers_.empty()) {
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  // Once the script is used up, a fallback of 0 or more is returned for every question.
  return fallback_ >= 0 ? fallback_ : DefaultAnswer(type);
}

std::vector<ScriptedPrompter::Question> ScriptedPrompter::Questions() {
  std::lock_guard<std::mutex> guard(lock_);
  return questions_;
}

namespace {

std::mutex& StateLock() {
  static std::mutex lock;
  return lock;
}
Prompter* installedPrompter = nullptr;
PlatformQuestionHook platformHook;

}  // namespace

void SetPrompter(Prompter* prompter) {
  std::lock_guard<std::mutex> guard(StateLock());
  installedPrompter = prompter;
}

// The console prompter is built on the first call, even when another prompter is installed. The
// installed one is not owned, so it must outlive its use.
Prompter& CurrentPrompter() {
  static ConsolePrompter console;
  std::lock_guard<std::mutex> guard(StateLock());
  return installedPrompter != nullptr ? *installedPrompter : console;
}

void SetPlatformQuestionHook(PlatformQuestionHook hook) {
  std::lock_guard<std::mutex> guard(StateLock());
  platformHook = std::move(hook);
}

int AskUser(const std::string& text, const std::string& caption, unsigned type) {
  // Platform routing is tried only with a nonzero platformPort. With port 0 the hook is never
  // called, even when one is installed.
  if (launchParameters.platformPort != 0) {
    PlatformQuestionHook hook;
    {
      std::lock_guard<std::mutex> guard(StateLock());
      // The hook is copied under the lock and then called outside it, so a hook that blocks, or
      // that calls SetPlatformQuestionHook, does not hold StateLock.
      hook = platformHook;
    }
    // A nullopt from the hook, meaning the link is not up, falls through to the ordinary prompter.
    if (hook) {
      if (std::optional<int> answer = hook(text, caption, type)) return *answer;
    }
  }
  return CurrentPrompter().Ask(text, caption, type);
}

namespace {

struct FailureRow {
  int code;
  const char* cause;
  const char* advice;
};

// Codes missing from this table still get the box, with empty cause and advice lines.
constexpr FailureRow kFailureTable[] = {
    {11, "网络错误", "检查网络连接是否正常"},
    {12, "网络错误", "检查网络连接是否正常"},
    {21, "Zerulan正在运行", "退出已运行的Zerulan客户端后再尝试更新"},
    {22, "Zerulan正在运行", "退出已运行的Zerulan客户端后再尝试更新"},
    {23, "Zerulan正在运行", "退出已运行的Zerulan客户端后再尝试更新"},
};

}  // namespace

std::string FormatUpdateFailure(const std::string& message, int code) {
  const char* cause = "";
  const char* advice = "";
  // The loop goes through the whole table. If a code appeared twice, its last row would win.
  for (const FailureRow& row : kFailureTable) {
    if (row.code == code) {
      cause = row.cause;
      advice = row.advice;
    }
  }
  // The box text has room for 1023 bytes.
  return std::string(base::CutUtf8(
      Format("%s\n\n编号：%d\n疑为：%s\n请您：%s\n是否访问Zerulan客服专区查看详细帮助信息？",
             message.c_str(), code, cause, advice),
      1023));
}

std::string HelpPageUrl() {
  return std::string(kHelpPageHost) + "/user_help.html?paper_id=83?from_game";
}

void ShowUpdateFailure(const std::string& message, int code) {
  // This calls CurrentPrompter directly rather than AskUser, so with a platform the box is skipped
  // entirely and not forwarded.
  if (launchParameters.platformPort != 0) return;
  if (CurrentPrompter().Ask(FormatUpdateFailure(message, code), "Zerulan更新失败", MB_OKCANCEL) ==
      IDOK) {
    // A failure to open the page is only logged. The answer has already been taken.
    if (!os::OpenWithDefaultApplication(HelpPageUrl())) {
      LogInfo("打开帮助页面失败: %s", HelpPageUrl().c_str());
    }
  }
}

}  // namespace app
