// Test-side helpers for the doubles in this directory (link zp_doubles): their paths, driving
// zp_slot_holder, reading zp_recorder's lines, and scoped changes to the environment and the
// current directory that the doubles read.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/process.h"
#include "os/unique_fd.h"

namespace doubles {

inline constexpr const char* kSlotHolder = ZP_SLOT_HOLDER;
inline constexpr const char* kRecorder = ZP_RECORDER;
inline constexpr const char* kInstaller = ZP_INSTALLER;

// Sets (or with nullopt unsets) an environment variable, restoring the old value at scope end.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Changes the current directory, going back at scope end.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& path) {
    char* old = getcwd(nullptr, 0);
    if (old != nullptr) old_ = old;
    std::free(old);
    ok_ = chdir(path.c_str()) == 0;
  }
  ~ScopedChdir() {
    if (ok_ && chdir(old_.c_str()) != 0) std::abort();  // later tests would run in the wrong place
  }
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

// zp_recorder's lines in `path`, each split at tabs: {cwd, argv[1], ...}.
inline std::vector<std::vector<std::string>> ReadRecords(const std::string& path) {
  std::vector<std::vector<std::string>> records;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t'))
      fields.push_back(field);
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    records.push_back(std::move(fields));
  }
  return records;
}

// For detached runs: waits until `path` holds at least `count` records, up to timeoutMs.
inline std::vector<std::vector<std::string>> WaitForRecords(const std::string& path, size_t count,
                                                            int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto records = ReadRecords(path);
  while (records.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    records = ReadRecords(path);
  }
  return records;
}

// A running zp_slot_holder with pipes on its stdin and stdout. Killed at scope end at the latest.
class SlotHolder {
 public:
  SlotHolder() = default;
  ~SlotHolder() {
    Release();
    if (process_.Running()) process_.Kill();
  }
  SlotHolder(const SlotHolder&) = delete;
  SlotHolder& operator=(const SlotHolder&) = delete;

  // Starts the holder with `args` (a pattern and count, or names) and waits up to timeoutMs for
  // its "ready". False when it cannot start or stops before holding everything.
  bool Start(const std::vector<std::string>& args, int timeoutMs = 10000) {
    os::Process::Options options;
    options.commandLine = os::QuoteWindowsArgument(kSlotHolder);
    for (const auto& arg : args)
      options.commandLine += " " + os::QuoteWindowsArgument(arg);
    return StartWith(std::move(options), timeoutMs);
  }

  // The same with options of the caller's (commandLine, currentDirectory, or another copy of
  // the holder as applicationName; by default zp_slot_holder). The pipes are added here.
  bool StartWith(os::Process::Options options, int timeoutMs = 10000) {
    if (stdin_ || stdout_) return false;  // one holder per object
    auto in = os::MakePipe();
    if (!in) return false;
    auto out = os::MakePipe();
    if (!out) return false;
    if (options.applicationName.empty()) options.applicationName = kSlotHolder;
    options.stdinFd = in->read.Get();
    options.stdoutFd = out->write.Get();
    auto started = os::Process::Start(options);
    // Only the holder keeps these ends, so its exit shows as the end of its output.
    in->read.Reset();
    out->write.Reset();
    stdin_ = std::move(in->write);
    stdout_ = std::move(out->read);
    if (!started) return false;
    process_ = std::move(*started);
    return ReadLine(timeoutMs) == "ready";
  }

  // Closes the holder's stdin: it lets go of its names and exits.
  void Release() { stdin_.Reset(); }

  os::Process& process() { return process_; }

 private:
  // One line of the holder's output without its newline; nullopt on end of file or timeout.
  std::optional<std::string> ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    for (;;) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{stdout_.Get(), POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return std::nullopt;
      char c;
      const ssize_t n = read(stdout_.Get(), &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      if (c == '\n') return line;
      line.push_back(c);
    }
  }

  os::Process process_;
  os::UniqueFd stdin_;
  os::UniqueFd stdout_;
};

}  // namespace doubles
