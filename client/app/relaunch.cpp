/*
 * Copies the launcher out of the client directory and starts that copy in window mode.
 * RelaunchFromBin first gets a target from PrepareRelaunchCopy: bin if the copy works or the file
 * there has the same digest, otherwise a per-user temp folder. It then builds the window command
 * line from the shared launchParameters and starts the copy detached, with the client directory as
 * its current directory. RunBootstrapMode sets clientDir before all of this, and it uses errno to
 * log the start error that RelaunchFromBin leaves.
 */
#include "app/relaunch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/md5.h"
#include "core/log.h"
#include "core/user_prompt.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/own_directory.h"
#include "os/paths.h"
#include "os/process.h"

namespace app {

namespace {

constexpr const char* kLaunchFailed = "启动《Zerulan ONLINE》失败!";

// Makes at most two calls, with a 500 ms pause before the second, so a copy that succeeds on the
// first try costs no delay.
bool CopyTwice(const CopyFunction& copy, const std::string& from, const std::string& to) {
  if (copy(from, to)) return true;
  // The previous copy may still be running or held by a scanner for a moment.
  os::SleepMs(500);
  return copy(from, to);
}

}  // namespace

std::optional<std::string> PrepareRelaunchCopy(const std::string& source,
                                               const std::string& binTarget,
                                               const std::optional<std::string>& tempTarget,
                                               const CopyFunction& copy) {
  // The bin copy is tried first, because the window process is normally started from there.
  if (CopyTwice(copy, source, binTarget)) return binTarget;
  // A copy that could not be replaced is still good when it is the same program.
  const auto sourceDigest = base::Md5OfFile(source, 1024);
  const auto targetDigest = base::Md5OfFile(binTarget, 1024);
  // A digest that cannot be computed on either side counts as no match. An empty bin therefore
  // falls through to the temp target.
  if (sourceDigest && targetDigest && *sourceDigest == *targetDigest) return binTarget;
  // The temp target is tried only when one exists. With bin failing twice and temp failing twice,
  // four copy attempts are made in all.
  if (tempTarget && CopyTwice(copy, source, *tempTarget)) return tempTarget;
  return std::nullopt;
}

std::optional<std::string> TempRelaunchTarget() {
  const auto directory =
      os::OwnDirectory(os::TempDirectory() + "zerulan-" + std::to_string(getuid()));
  if (!directory) return std::nullopt;
  return *directory + "/zp.exe";
}

std::optional<std::string> BuildRelaunchCommandLine(const std::string& target,
                                                    const std::string& directory,
                                                    const LaunchParameters& params) {
  // Example: target "/g/bin/zp.exe", directory "/g", and numbers 3, 1, 0x01FF0102, 4321 give
  // "/g/bin/zp.exe" __only_for_zp_exe__ "/g" 3 1 33489154 4321 (the path strings keep their double
  // quotes), since the code is printed in decimal.
  std::string line = Format("\"%s\" %s \"%s\" %d %d %d %d", target.c_str(), "__only_for_zp_exe__",
                            directory.c_str(), params.requestedSubVersion, params.autoStartGame,
                            params.autorunCode, params.platformPort);
  // A cut command line would start the window with the wrong client directory.
  if (line.size() > 1023) return std::nullopt;
  return line;
}

bool RelaunchFromBin(const CopyFunction& copy) {
  const std::string directory = os::CurrentDirectory();
  const std::string source = "zp.exe";
  const std::string binTarget = directory + "/bin/zp.exe";
  os::CreateDirectories(directory + "/bin");
  // An empty function means the real overwriting copy is used; tests pass their own.
  const CopyFunction copyFile = copy ? copy : CopyFunction(&os::CopyFileOverwrite);
  const std::optional<std::string> target =
      PrepareRelaunchCopy(source, binTarget, TempRelaunchTarget(), copyFile);
  if (!target) {
    LogInfo("%s", kLaunchFailed);
    return false;
  }
  const std::optional<std::string> commandLine =
      BuildRelaunchCommandLine(*target, directory, launchParameters);
  if (!commandLine) {
    LogInfo("%s", kLaunchFailed);
    return false;
  }
  os::Process::Options options;
  options.applicationName = *target;
  options.commandLine = *commandLine;
  options.currentDirectory = directory;
  int error = 0;
  std::optional<os::Process> process = os::Process::Start(options, &error);
  if (!process) {
    // The start error is handed on through errno so that RunBootstrapMode can log it as the error
    // code.
    errno = error;
    return false;
  }
  // The launcher does not wait for the window process; it returns and exits while the copy keeps
  // running.
  process->Detach();
  return true;
}

bool RunBootstrapMode() {
  clientDir = os::CurrentDirectory();
  // clientDir always ends in "/", the form the other directory code expects.
  if (clientDir.empty() || clientDir.back() != '/') clientDir.push_back('/');
  // When a platform started the launcher, it relaunches without the console progress and without
  // asking the user on failure.
  if (launchParameters.platformPort != 0) return RelaunchFromBin();

  // The starting dialog, drawn on the console: there is nothing to cancel in the few
  // milliseconds the copy takes.
  LogInfo("正在启动程序");
  std::fprintf(stderr, "Zerulan: 正在启动...\n");
  // Cleared first, so a failure before any process start, such as a failed copy, logs error code 0
  // rather than a stale value.
  errno = 0;
  if (RelaunchFromBin()) return true;
  LogInfo("启动程序失败，error code:%d", errno);
  AskUser(kLaunchFailed, "温馨提醒", MB_OK);
  return false;
}

}  // namespace app
