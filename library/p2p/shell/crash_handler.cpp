#include "p2p/shell/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace p2p {

namespace {

std::atomic<bool> showMessage{false};
std::atomic<int> dumpVersion{0};

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void WriteText(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void WriteText(int fd, const std::string& text) {
  WriteText(fd, text.data(), text.size());
}

// Creates the first free name of the second; the last index (9) is reused when all are taken.
int CreateDumpFile(const std::tm& now, std::string& name) {
  for (int index = 0; index <= 9; ++index) {
    name = DumpFileName(now, dumpVersion, index);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (index < 9 ? O_EXCL : O_TRUNC);
    const int fd = open(name.c_str(), flags, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Formatting and the backtrace are not strictly async-signal-safe; the process is lost anyway,
// and a dump that usually arrives is worth more than none.
void OnFatalSignal(int signal, siginfo_t* info, void*) {
  const std::time_t seconds = std::time(nullptr);
  std::tm now{};
  localtime_r(&seconds, &now);
  std::string name;
  const int fd = CreateDumpFile(now, name);
  const void* address = info != nullptr ? info->si_addr : nullptr;
  if (fd >= 0) {
    char head[128];
    const int n = std::snprintf(head, sizeof head, "Signal: %d, at address %p\nBacktrace:\n",
                                signal, address);
    if (n > 0) WriteText(fd, head, static_cast<std::size_t>(n));
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
  }
  if (showMessage) {
    char cwd[4096];
    std::string directory = getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" : "";
    WriteText(2, "异常错误\n" +
                     CrashMessage(directory, name, static_cast<unsigned>(signal), address) + "\n");
  }
  // Never 0: whoever started us must not take a crash for a clean end. 128 + signal is what a
  // shell reports for a process the signal ended.
  _exit(128 + signal);
}

}  // namespace

std::string DumpFileName(const std::tm& localTime, int version, int index) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "olvan-%Y%m%d-%H%M%S", &localTime);
  char tail[48];
  std::snprintf(tail, sizeof tail, "[%d]-%d.dmp", version, index);
  return std::string(stamp) + tail;
}

std::string CrashMessage(const std::string& directory, const std::string& fileName, unsigned code,
                         const void* address) {
  char text[2048];
  std::snprintf(
      text, sizeof text,
      "非常遗憾的通知您，程序内部发生了不可挽回的错误。\n幸运的是这个错误已经被记录到\n\t%s%"
      "s\n文件里。\n非常希望你能将此文件，连同以下的错误代码，\nEmail "
      "给技术人员，让我们可以重现您碰到的问题，着手解决。\n\nException Code: %X, at "
      "address %p",
      directory.c_str(), fileName.c_str(), code, address);
  return text;
}

void InstallCrashHandler(int version) {
  dumpVersion = version;
  // The first backtrace loads the unwinder; do it now, not inside the handler.
  void* frame[1];
  backtrace(frame, 1);
  tzset();
  // A stack overflow leaves no stack for the handler: give it its own.
  static char alternateStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = &OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals)
    sigaction(signal, &action, nullptr);
}

void SetCrashMessageShown(bool shown) {
  showMessage = shown;
}

}  // namespace p2p
