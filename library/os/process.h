// Processes started from Windows-style command lines, and the process list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace os {

// Splits a command line with the rules of the Windows C runtime (CommandLineToArgvW): blanks
// separate arguments outside quotes; a double quote toggles quoting; 2n backslashes before a
// quote give n backslashes and the quote toggles; 2n+1 give n backslashes and a literal quote;
// "" inside quotes gives a literal quote and quoting goes on; other backslashes are literal.
// argv[0] follows the same rules (the runtime's own argv[0] shortcut is not copied), so a
// program path quoted with QuoteWindowsArgument always comes back whole.
std::vector<std::string> SplitWindowsCommandLine(std::string_view commandLine);

// Quotes one argument so that SplitWindowsCommandLine gives it back unchanged: arguments that are
// empty or contain a blank, tab or double quote are quoted, others are left as they are.
std::string QuoteWindowsArgument(std::string_view argument);

// Rebuilds the command-line text of a program from its argv (without argv[0]): the arguments
// quoted as above, joined by one blank. The launcher's readers work on this text.
std::string CommandLineFromArgs(int argc, const char* const* argv);

class Process {
 public:
  struct Options {
    // The program to run. Empty: argv[0] of the split command line. A relative path is taken
    // from the calling process's current directory, as CreateProcess does; a bare name that is
    // not there is looked up on PATH.
    std::string applicationName;
    std::string commandLine;       // Windows-style command line, argv[0] included
    std::string currentDirectory;  // empty: the caller's
    // Descriptors the child gets as stdin/stdout (-1: inherit the caller's). The child inherits
    // nothing else: every descriptor of ours is opened close-on-exec.
    int stdinFd = -1;
    int stdoutFd = -1;
    // Variables the child gets on top of the caller's environment (replacing any of the same
    // name); the caller's own environment stays as it is, so no other thread sees them. Every
    // local user can read a command line, so a secret for the child goes here.
    std::vector<std::pair<std::string, std::string>> environment;
  };

  Process() = default;
  ~Process();  // does not wait or kill: a still-running child is left to run and reaped later
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts the program. On failure returns nullopt and sets `error` (errno value) when given.
  static std::optional<Process> Start(const Options& options, int* error = nullptr);

  int Pid() const { return pid_; }
  bool Valid() const { return pid_ > 0; }
  // Waits up to timeoutMs (negative: no limit). True when the process has ended; false also
  // for an empty or detached handle.
  bool Wait(int timeoutMs);
  bool Running();
  // The exit code once ended: the status of exit(), or 128 + signal number when killed.
  // nullopt while running, and when someone else collected the status (SIGCHLD ignored).
  std::optional<int> ExitCode();
  // Ends the process at once (SIGKILL) and reaps it. True once it has ended.
  bool Kill();
  // Gives up the handle; the child runs on and is reaped in the background.
  void Detach();

 private:
  explicit Process(int pid) : pid_(pid) {}
  bool Reap(bool block);

  int pid_ = -1;
  std::optional<int> exitCode_;
  bool ended_ = false;  // reaped; exitCode_ may still be empty
};

struct ProcessInfo {
  int pid = 0;
  std::string executablePath;  // absolute path of the running image ("" when unreadable)
  std::string name;            // its file name
};

// Every process whose executable can be read (like a Toolhelp snapshot with module paths).
std::vector<ProcessInfo> ListProcesses();

int CurrentProcessId();
// Absolute path of the running executable.
std::string CurrentExecutablePath();

}  // namespace os
