/*
 * Runs a program as a child and collects its output while it runs. Start spawns the child with
 * stdin on /dev/null and stdout and stderr on pipes, then hands the read ends to a reader thread.
 * That thread appends to out_ and err_ under mutex_ and signals changed_ on every change.
 * WaitForOutput and Finish wait on that signal, and Finish then reaps the child with waitpid, so
 * Start must come first. The destructor kills a child whose exit was not seen, sets stop_ and
 * joins the reader.
 */
#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "os/process.h"
#include "os/unique_fd.h"

extern char** environ;

namespace integration {

ProgramRun::~ProgramRun() {
  // The child is killed only when it was started and no exit was reaped. The blocking reap then
  // collects it.
  if (pid_ > 0 && !exitCode_) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  {
    // stop_ is set under the lock that the reader takes on each turn, so the reader leaves within
    // one 100 ms poll even while descendants still hold the pipes.
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  if (reader_.joinable()) reader_.join();
}

bool ProgramRun::Start(const std::vector<std::string>& argv, const std::string& directory) {
  // After a successful start pid_ is positive, so a second Start on the same run is refused.
  if (argv.empty() || pid_ > 0) {
    error_ = "nothing to start, or already started";
    return false;
  }
  auto out = os::MakePipe();
  auto err = os::MakePipe();
  if (!out || !err) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out->write.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err->write.Get(), 2);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<char*> args;
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
  const int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends are closed on both paths. While the parent held one, the pipe would
  // never reach end of file, ended_ would stay false and Finish would time out.
  out->write.Reset();
  err->write.Reset();
  if (rc != 0) {
    pid_ = -1;
    error_ = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return false;
  }
  reader_ = std::thread(&ProgramRun::ReadOutput, this, std::move(out->read), std::move(err->read));
  return true;
}

void ProgramRun::ReadOutput(os::UniqueFd outFd, os::UniqueFd errFd) {
  pollfd fds[2] = {{outFd.Get(), POLLIN, 0}, {errFd.Get(), POLLIN, 0}};
  os::UniqueFd* owners[2] = {&outFd, &errFd};
  std::string* targets[2] = {&out_, &err_};
  int open = 2;
  char buffer[8192];
  while (open > 0) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (stop_) break;
    }
    // A short poll so that a torn-down run is noticed even while others hold the pipes.
    const int ready = poll(fds, 2, 100);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR also lead to a read, whose result of 0 or an error marks that pipe
      // closed.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      // Interrupted or empty reads are retried on the next poll. Any other failure closes that
      // pipe like end of file.
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      std::lock_guard<std::mutex> hold(mutex_);
      if (n <= 0) {
        owners[i]->Reset();
        fds[i].fd = -1;
        --open;
      } else {
        targets[i]->append(buffer, static_cast<std::size_t>(n));
      }
      changed_.notify_all();
    }
  }
  outFd.Reset();
  errFd.Reset();
  std::lock_guard<std::mutex> hold(mutex_);
  // ended_ is set however the loop ends (end of file, stop_, a poll failure), so every waiter
  // wakes.
  ended_ = true;
  changed_.notify_all();
}

bool ProgramRun::WaitForOutput(const std::string& text, int timeoutMs) {
  std::unique_lock<std::mutex> hold(mutex_);
  // A timeout, or output that ended without the text, both return false. The second find separates
  // "ended" from "found".
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
    return out_.find(text) != std::string::npos || ended_;
  }) && out_.find(text) != std::string::npos;
}

bool ProgramRun::Reap(bool block) {
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return false;
  // A child killed by SIGKILL (9) reports 137.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

bool ProgramRun::Finish(int timeoutMs) {
  if (pid_ <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  {
    std::unique_lock<std::mutex> hold(mutex_);
    // Output end comes first. Reaping then polls every 10 ms against the same deadline.
    if (!changed_.wait_until(hold, deadline, [&] { return ended_; })) return false;
  }
  while (!exitCode_) {
    if (Reap(false)) break;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string ProgramRun::Out() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return out_;
}

std::string ProgramRun::Err() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return err_;
}

std::string ProgramRun::Transcript() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return "--- stdout\n" + out_ + "--- stderr\n" + err_ + "---";
}

bool RunTool(const std::vector<std::string>& argv, const std::string& directory,
             std::string* transcript) {
  ProgramRun run;
  // ExitCode() is compared only when Finish saw an exit. An empty optional does not equal 0.
  const bool ok = run.Start(argv, directory) && run.Finish() && run.ExitCode() == 0;
  if (transcript) *transcript = run.Error().empty() ? run.Transcript() : run.Error();
  return ok;
}

int KillProcessesBelow(const std::string& directory) {
  const std::string prefix = directory + "/";
  int killed = 0;
  for (const os::ProcessInfo& info : os::ListProcesses()) {
    // Matching on directory + "/" keeps a sibling such as "dir2" out. The test process itself is
    // spared, and only kills that succeed are counted.
    if (info.executablePath.rfind(prefix, 0) == 0 && info.pid != os::CurrentProcessId()) {
      if (kill(info.pid, SIGKILL) == 0) ++killed;
    }
  }
  return killed;
}

}  // namespace integration
