// Questions to the user and the update-failure box. Every question of the launcher goes through
// AskUser: a game platform that drives the launcher answers them while its link is up;
// otherwise the process's prompter shows them (a message box with the window, the terminal
// without one, scripted answers in tests).
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app {

// Message box types and button codes, with their Windows values (the platform link sends them).
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_TYPEMASK = 0xF,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
};
enum : int {
  IDOK = 1,
  IDCANCEL = 2,
  IDABORT = 3,
  IDRETRY = 4,
  IDIGNORE = 5,
  IDYES = 6,
  IDNO = 7,
};

// The answer given when nobody can be asked: the one that starts nothing further (Cancel, No,
// Abort), or OK for a plain notice. A retry loop therefore ends instead of spinning.
int DefaultAnswer(unsigned type);

class Prompter {
 public:
  virtual ~Prompter() = default;
  // Blocks until the answer is known; returns a button code valid for `type`.
  virtual int Ask(const std::string& text, const std::string& caption, unsigned type) = 0;
};

// Without a window: asks on the terminal when `in` is one, else prints the question and takes
// DefaultAnswer. One question at a time.
class ConsolePrompter : public Prompter {
 public:
  ConsolePrompter();  // stdin and stderr
  ConsolePrompter(std::FILE* in, std::FILE* out, bool interactive);
  int Ask(const std::string& text, const std::string& caption, unsigned type) override;

 private:
  std::mutex lock_;
  std::FILE* in_;
  std::FILE* out_;
  bool interactive_;
};

// Answers from a list given in advance (then a fixed answer), and records every question.
class ScriptedPrompter : public Prompter {
 public:
  struct Question {
    std::string text;
    std::string caption;
    unsigned type;
  };
  // fallback < 0: DefaultAnswer of each question's type.
  explicit ScriptedPrompter(std::vector<int> answers = {}, int fallback = -1);
  int Ask(const std::string& text, const std::string& caption, unsigned type) override;
  std::vector<Question> Questions();

 private:
  std::mutex lock_;
  std::deque<int> answers_;
  int fallback_;
  std::vector<Question> questions_;
};

// Installs the process's prompter (not owned; null restores the console prompter).
void SetPrompter(Prompter* prompter);
Prompter& CurrentPrompter();

// The platform link installs this: it returns the platform's answer, or nullopt while the link is
// not in a linked state (the question then goes to the prompter).
using PlatformQuestionHook =
    std::function<std::optional<int>(const std::string&, const std::string&, unsigned)>;
void SetPlatformQuestionHook(PlatformQuestionHook hook);

int AskUser(const std::string& text, const std::string& caption, unsigned type);

// The failure box text for a code of the failure table.
std::string FormatUpdateFailure(const std::string& message, int code);
// The customer-service help page that OK opens.
std::string HelpPageUrl();
// Silent when a platform drives the launcher; otherwise asks (OK/Cancel) and opens the help page
// on OK.
void ShowUpdateFailure(const std::string& message, int code);

}  // namespace app
