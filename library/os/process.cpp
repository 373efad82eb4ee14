#include "os/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>
#include <utility>

#include "os/unique_fd.h"

extern char** environ;

namespace os {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Children we no longer own but must still collect. Only used when a reaper thread cannot be
// started; swept on later Start and Detach calls.
std::mutex orphansMutex;
std::vector<int> orphans;

void SweepOrphans() {
  std::lock_guard lock(orphansMutex);
  std::erase_if(orphans, [](int pid) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

// Collects `pid` once it ends so it does not stay a zombie after its Process is gone.
void HandToReaper(int pid) noexcept {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    try {
      std::lock_guard lock(orphansMutex);
      orphans.push_back(pid);
    } catch (...) {
      // Out of memory: the zombie stays until we exit.
    }
  }
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attr_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

std::optional<std::string> ReadLink(const std::string& path) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The kernel marks the image of a process whose file was removed or replaced.
std::string StripDeleted(std::string path) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) {
    path.resize(path.size() - kDeleted.size());
  }
  return path;
}

std::string FileName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> CurrentDirectory() {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(buffer.find('\0'));
      return buffer;
    }
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

struct ResolvedProgram {
  std::string path;
  bool searchPath = false;
};

// CreateProcess takes a relative program path from the caller's directory, but the child
// changes directory before exec, so make it absolute here. A bare name that is not in the
// current directory is looked up on PATH instead (how "xdg-open" is found).
std::optional<ResolvedProgram> ResolveProgram(const std::string& program, int* error) {
  if (program.empty()) {
    *error = ENOENT;
    return std::nullopt;
  }
  if (program.front() == '/') return ResolvedProgram{program, false};
  if (program.find('/') == std::string::npos) {
    struct stat st {};
    if (stat(program.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
      return ResolvedProgram{program, true};
    }
  }
  const auto cwd = CurrentDirectory();
  if (!cwd) {
    *error = errno;
    return std::nullopt;
  }
  return ResolvedProgram{*cwd + "/" + program, false};
}

// The caller's environment with `extra` set on top; the strings back the pointers.
struct ChildEnvironment {
  std::vector<std::string> strings;
  std::vector<char*> pointers;
};

void BuildChildEnvironment(const std::vector<std::pair<std::string, std::string>>& extra,
                           ChildEnvironment& child) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(extra.begin(), extra.end(),
                                      [&](const auto& variable) { return variable.first == name; });
    if (!replaced) child.strings.emplace_back(text);
  }
  for (const auto& [name, value] : extra)
    child.strings.push_back(name + "=" + value);
  for (std::string& text : child.strings)
    child.pointers.push_back(text.data());
  child.pointers.push_back(nullptr);
}

}  // namespace

std::vector<std::string> SplitWindowsCommandLine(std::string_view commandLine) {
  std::vector<std::string> args;
  size_t p = 0;
  const size_t end = commandLine.size();
  auto at = [&](size_t i) { return i < end ? commandLine[i] : '\0'; };
  for (;;) {
    while (p < end && IsBlank(commandLine[p]))
      ++p;
    if (p >= end) break;
    std::string arg;
    bool inQuotes = false;
    for (;;) {
      size_t backslashes = 0;
      while (at(p) == '\\') {
        ++p;
        ++backslashes;
      }
      bool copy = true;
      if (p < end && commandLine[p] == '"') {
        if (backslashes % 2 == 0) {
          if (inQuotes && at(p + 1) == '"') {
            ++p;  // "" inside quotes: the second one is kept as a literal quote
          } else {
            copy = false;
            inQuotes = !inQuotes;
          }
        }
        backslashes /= 2;
      }
      arg.append(backslashes, '\\');
      if (p >= end || (!inQuotes && IsBlank(commandLine[p]))) break;
      if (copy) arg.push_back(commandLine[p]);
      ++p;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::string QuoteWindowsArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes only escape when a quote follows them, so double just those.
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, '\\');  // they now precede the closing quote
  quoted.push_back('"');
  return quoted;
}

std::string CommandLineFromArgs(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) break;
    if (i > 1) line.push_back(' ');
    line += QuoteWindowsArgument(argv[i]);
  }
  return line;
}

Process::~Process() {
  Detach();
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      exitCode_(std::exchange(other.exitCode_, std::nullopt)),
      ended_(std::exchange(other.ended_, false)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Detach();
    pid_ = std::exchange(other.pid_, -1);
    exitCode_ = std::exchange(other.exitCode_, std::nullopt);
    ended_ = std::exchange(other.ended_, false);
  }
  return *this;
}

std::optional<Process> Process::Start(const Options& options, int* error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  SweepOrphans();

  std::vector<std::string> args = SplitWindowsCommandLine(options.commandLine);
  if (args.empty()) {
    if (options.applicationName.empty()) {
      *error = EINVAL;
      return std::nullopt;
    }
    args.push_back(options.applicationName);
  }
  const auto program =
      ResolveProgram(options.applicationName.empty() ? args[0] : options.applicationName, error);
  if (!program) return std::nullopt;

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Redirecting stdin first would overwrite a stdout source that is descriptor 0.
  const bool copyStdout = options.stdoutFd == 0 && options.stdinFd > 0;
  const UniqueFd stdoutCopy(copyStdout ? fcntl(0, F_DUPFD_CLOEXEC, 3) : -1);
  if (copyStdout && !stdoutCopy) {
    *error = errno;
    return std::nullopt;
  }
  const int stdoutFd = copyStdout ? stdoutCopy.Get() : options.stdoutFd;

  FileActions actions;
  int rc = 0;
  if (options.stdinFd >= 0)
    rc = posix_spawn_file_actions_adddup2(actions.get(), options.stdinFd, 0);
  if (rc == 0 && stdoutFd >= 0) rc = posix_spawn_file_actions_adddup2(actions.get(), stdoutFd, 1);
  // Belt and braces for descriptors opened without O_CLOEXEC by code that is not ours.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (rc == 0 && !options.currentDirectory.empty()) {
    rc = posix_spawn_file_actions_addchdir_np(actions.get(), options.currentDirectory.c_str());
  }

  // Signal dispositions and the mask we may have set are not the child's business.
  SpawnAttributes attributes;
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(attributes.get(), &all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(attributes.get(), &none);
  if (rc == 0) {
    rc = posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  if (rc != 0) {
    *error = rc;
    return std::nullopt;
  }

  ChildEnvironment childEnvironment;
  char** envp = environ;
  if (!options.environment.empty()) {
    BuildChildEnvironment(options.environment, childEnvironment);
    envp = childEnvironment.pointers.data();
  }

  pid_t pid = -1;
  // glibc reports a failing chdir or exec here rather than as a child exiting with 127.
  rc = program->searchPath ? posix_spawnp(&pid, program->path.c_str(), actions.get(),
                                          attributes.get(), argv.data(), envp)
                           : posix_spawn(&pid, program->path.c_str(), actions.get(),
                                         attributes.get(), argv.data(), envp);
  if (rc != 0) {
    *error = rc;
    return std::nullopt;
  }
  return Process(pid);
}

bool Process::Reap(bool block) {
  if (ended_) return true;
  if (!Valid()) return false;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r == pid_) {
      ended_ = true;
      if (WIFEXITED(status)) {
        exitCode_ = WEXITSTATUS(status);
      } else if (WIFSIGNALED(status)) {
        exitCode_ = 128 + WTERMSIG(status);
      }
      return true;
    }
    if (r == 0) return false;
    if (errno == EINTR) continue;
    // ECHILD: someone else collected it (SIGCHLD ignored, say); it has ended, status unknown.
    ended_ = true;
    return true;
  }
}

bool Process::Wait(int timeoutMs) {
  if (!Valid()) return false;
  if (Reap(false)) return true;
  if (timeoutMs == 0) return false;
  if (timeoutMs < 0) return Reap(true);

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto remainingMs = [&] {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Round up so a poll never returns just short of the deadline and spins.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
  };

  // The pid cannot be reused before we reap it, so a pidfd for it is safe to open late.
  // Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
  const UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
  if (pidfd) {
    for (int left = remainingMs(); left > 0; left = remainingMs()) {
      pollfd p{pidfd.Get(), POLLIN, 0};
      const int r = poll(&p, 1, left);
      if (r > 0 || (r < 0 && errno != EINTR)) break;
    }
    return Reap(false);
  }

  // Kernels without pidfd: poll the status with a growing pause.
  auto pause = std::chrono::milliseconds(1);
  while (!Reap(false)) {
    const int left = remainingMs();
    if (left == 0) return false;
    std::this_thread::sleep_for(std::min(pause, std::chrono::milliseconds(left)));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return true;
}

bool Process::Running() {
  return Valid() && !Reap(false);
}

std::optional<int> Process::ExitCode() {
  if (!Valid() || !Reap(false)) return std::nullopt;
  return exitCode_;
}

bool Process::Kill() {
  if (!Valid()) return false;
  if (Reap(false)) return true;
  // Not reaped yet, so the pid is still this child's even if it has just exited.
  if (kill(pid_, SIGKILL) != 0) return false;
  return Reap(true);
}

void Process::Detach() {
  if (Valid() && !ended_) {
    SweepOrphans();
    HandToReaper(pid_);
  }
  pid_ = -1;
  exitCode_.reset();
  ended_ = false;
}

std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> list;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return list;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    // Kernel threads and other users' processes have no readable image; skip them.
    auto exe = ReadLink("/proc/" + std::string(name) + "/exe");
    if (!exe) continue;
    ProcessInfo info;
    info.pid = std::stoi(std::string(name));
    info.executablePath = StripDeleted(std::move(*exe));
    info.name = FileName(info.executablePath);
    list.push_back(std::move(info));
  }
  closedir(dir);
  return list;
}

int CurrentProcessId() {
  return static_cast<int>(getpid());
}

std::string CurrentExecutablePath() {
  auto exe = ReadLink("/proc/self/exe");
  return exe ? StripDeleted(std::move(*exe)) : std::string();
}

}  // namespace os
