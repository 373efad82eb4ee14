// A program run as a child of the test: stdin from /dev/null, stdout and stderr on pipes that a
// thread of ours reads as the bytes come, so a test can wait for a line and act while the
// program runs. Programs that start others hand the pipes down (zp.exe's bootstrap copy, the
// downloader, the relaunched launcher): the output ends only when the last of them has closed
// its ends, which is how a test waits for a whole chain of processes.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/unique_fd.h"

namespace integration {

// Generous bounds for a hung program; a run that needs them has failed.
inline constexpr int kRunTimeoutMs = 120000;

class ProgramRun {
 public:
  ProgramRun() = default;
  ~ProgramRun();  // kills the child when it still runs
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Starts argv[0] (a path) with the test's environment in `directory`. False with the reason in
  // Error() when it cannot start.
  bool Start(const std::vector<std::string>& argv, const std::string& directory);

  // Waits until stdout holds `text`, up to timeoutMs. False when the output ended without it.
  bool WaitForOutput(const std::string& text, int timeoutMs = kRunTimeoutMs);
  // Waits until the output has ended and the child has exited. False on timeout.
  bool Finish(int timeoutMs = kRunTimeoutMs);

  std::string Out() const;
  std::string Err() const;
  // The child's exit code once Finish() saw it exit (128 + signal when it was killed).
  std::optional<int> ExitCode() const { return exitCode_; }
  pid_t Pid() const { return pid_; }
  const std::string& Error() const { return error_; }
  // Out and Err with headings, for failure messages.
  std::string Transcript() const;

 private:
  void ReadOutput(os::UniqueFd outFd, os::UniqueFd errFd);
  bool Reap(bool block);

  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  std::string error_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
  std::string err_;
  bool ended_ = false;  // both pipes reached end of file
  bool stop_ = false;   // the reader gives up (the run is being torn down)
};

// Runs a tool to its end; true when it exits with 0. The transcript (for failure messages) goes
// to `transcript` when given.
bool RunTool(const std::vector<std::string>& argv, const std::string& directory,
             std::string* transcript = nullptr);

// Kills every process whose executable lies below `directory` (launcher copies, downloaders,
// game doubles that a failed test left behind). Returns how many were killed.
int KillProcessesBelow(const std::string& directory);

}  // namespace integration
