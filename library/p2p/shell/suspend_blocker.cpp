/*
 * Starts the inhibit tool as a child that runs cat on the read end of a pipe and keeps the write
 * end; the inhibitor lasts as long as that child. Stop closes the write end so that cat sees the
 * end of its input, then waits for the child and kills it if the wait runs out.
 */
#include "p2p/shell/suspend_blocker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "os/paths.h"
#include "p2p/constants.h"
#include "p2p/log/p2p_log.h"

namespace p2p {

namespace {

bool SystemBusThere() {
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  return (address != nullptr && *address != '\0') || os::PathExists(kSystemBusSocket);
}

}  // namespace

bool SuspendBlocker::Start() {
  if (holder_.Valid() || !SystemBusThere()) return false;
  auto input = os::MakePipe();
  if (!input) return false;
  os::Process::Options options;
  options.applicationName = kInhibitTool;  // looked up on PATH
  options.commandLine = std::string(kInhibitTool) + " --what=sleep --mode=block --who=" +
                        os::QuoteWindowsArgument(kInhibitWho) +
                        " --why=" + os::QuoteWindowsArgument(kInhibitWhy) + " cat";
  options.stdinFd = input->read.Get();
  // Its output must not keep the controller's end of our console open after we are gone.
  const os::UniqueFd devNull(open("/dev/null", O_WRONLY | O_CLOEXEC));
  options.stdoutFd = devNull.Get();
  auto started = os::Process::Start(options);
  if (!started) {
    LogInfo("SuspendBlocker: %s not started", kInhibitTool);
    return false;
  }
  holder_ = std::move(*started);
  holderInput_ = std::move(input->write);
  return true;
}

void SuspendBlocker::Stop() {
  // Closed before waiting, because the holder only ends once its input does.
  holderInput_.Reset();
  if (!holder_.Valid()) return;
  if (!holder_.Wait(5000)) holder_.Kill();
  // An empty Process makes Active false, so a second Stop returns early.
  holder_ = os::Process();
}

}  // namespace p2p
