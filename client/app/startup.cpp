/*
 * Runs the launcher's start-up: it parses the command line, stores the parameters in the shared
 * start-up state and picks a mode. Platform check and launch go to a dispatch that opens
 * zezaza.log and reports itself unavailable. Platform update opens zezaza.log and then carries on
 * as the bootstrap mode. Every mode past the dispatch needs a non-zero version in update.ini and a
 * free instance slot. Then bootstrap relaunches, bad window arguments asks the user to start from
 * zp.exe, and window mode enters the client directory from the command line and runs the window
 * front end. The Logger keeps the first file opened, so order decides which log is written.
 */
#include "app/startup.h"

#include <cstdio>

#include "app/command_line.h"
#include "app/instance_slots.h"
#include "app/log_file.h"
#include "app/relaunch.h"
#include "base/c_scan.h"
#include "core/client_directory.h"
#include "core/constants.h"
#include "core/settings.h"
#include "core/startup_state.h"
#include "core/user_prompt.h"
#include "os/paths.h"

namespace app {

namespace {

constexpr const char* kNotice = "温馨提示";

// Sets the directories and client type from a client directory that ends in "/".
void EnterClientDirectory(const std::string& dir) {
  clientDir = dir;
  downloadDir = clientDir + "download/";
  // The log root is the client directory itself, so the window process logs under <clientDir>Log.
  logRoot = clientDir;
}

int DetectClientTypeOrClassic() {
  const int type = DetectClientType(clientDir);
  // A type of 0 from detection is replaced by the classic resources type, so clientType is never 0
  // here.
  return type == 0 ? kClassicResources : type;
}

// Test servers copy the patch-list address of zr1.ini into update.ini.
void CopyTestServerUpdateUrl() {
  // Only bit 0 of inner_test counts: "3" marks a test server, "2" does not.
  if ((base::Atoi(ReadSetting("zr1.ini", "Net", "inner_test", "0")) & 1) == 0) return;
  const std::string current =
      ReadSetting("update.ini", "Setting", "UpdateURL", kDefaultPatchListUrl);
  // Fallbacks run zr1.ini, then the current update.ini value, then the built-in patch list. The
  // value is written back even when it is unchanged.
  const std::string url = ReadSetting("zr1.ini", "Setting", "UpdateURL", current);
  WriteSetting("update.ini", "Setting", "UpdateURL", url);
}

int RunPlatformDispatch(const StartupCommand& command) {
  EnterClientDirectory(NormalizeDirectory(os::CurrentDirectory(), true));
  clientType = DetectClientTypeOrClassic();
  OpenLogFile("zezaza.log");
  if (command.mode == RunMode::kPlatformCheck) {
    // The platform check and the platform launch arrive with the platform link.
    std::fprintf(stderr, "zp.exe: the platform check is not available in this build\n");
    return 0;
  }
  std::fprintf(stderr, "zp.exe: the platform launch is not available in this build\n");
  return 0;
}

}  // namespace

int RunLauncher(std::string_view commandLine, WindowModeRunner runWindow) {
  isWine = false;
  StartupCommand command = ParseStartupCommandLine(commandLine);
  // Published before any mode runs; RelaunchFromBin reads it to build the window command line.
  launchParameters = command.params;

  if (command.mode == RunMode::kPlatformCheck || command.mode == RunMode::kPlatformLaunch) {
    return RunPlatformDispatch(command);
  }
  if (command.mode == RunMode::kPlatformUpdate) {
    EnterClientDirectory(NormalizeDirectory(os::CurrentDirectory(), true));
    clientType = DetectClientTypeOrClassic();
    OpenLogFile("zezaza.log");
  }

  // Only the bootstrap form and the platform update leave no command line. Here logRoot becomes
  // ".", so the log is ./Log/pre_zezaza.log unless zezaza.log was already bound.
  if (command.commandLine.empty()) {
    logRoot.assign(1, '.');  // "." (assigning the literal trips a GCC 12 -Wrestrict false alarm)
    OpenLogFile("pre_zezaza.log");  // ignored when the platform dispatch opened its log
  }
  clientDir = NormalizeDirectory(os::CurrentDirectory(), true);

  installedVersion = ReadVersionFile("update.ini");
  // A zero version is taken as "not a client directory": the user is told and the exit code is 0.
  if (installedVersion == 0) {
    AskUser("当前目录不是《ZerulanONLINE》目录", kNotice, MB_OK);
    return 0;
  }
  // Runs before the relaunch too, so the bootstrap mode is refused when all 99 slots are taken.
  if (!CheckInstanceSlots()) return 0;
  if (launchParameters.autorunCode != 0) CopyTestServerUpdateUrl();

  // Reached here by kBootstrap and kPlatformUpdate; both relaunch and always exit with code 0,
  // whatever the outcome.
  if (command.mode != RunMode::kWindow && command.mode != RunMode::kBadWindowArguments) {
    RunBootstrapMode();
    return 0;
  }
  if (command.mode == RunMode::kBadWindowArguments) {
    AskUser("请使用zp.exe启动游戏", kNotice, MB_OK);
    return 0;
  }

  // windowClientDir already ends in "/", as EnterClientDirectory requires.
  EnterClientDirectory(command.windowClientDir);
  // The window process is a new process, so this is its first open and binds
  // <clientDir>Log/zezaza.log.
  OpenLogFile("zezaza.log");
  relaunchAfterUpdate = false;
  // Relative file names used later, such as the update.ini written at the end, then resolve in the
  // client directory.
  os::SetCurrentDirectory(clientDir);
  clientType = DetectClientTypeOrClassic();
  LogInfo("客户端路径: %s", clientDir.c_str());
  LogInfo("客户端类型: %d", clientType);

  // Without a runner, window mode ends with exit code 0 right after the start-up logging.
  const int exitCode = runWindow != nullptr ? runWindow() : 0;

  // MICROVER is written only when microVer is non-zero once the window mode has returned.
  if (microVer != 0) WriteSetting("update.ini", "Setting", "MICROVER", "1");
  return exitCode;
}

}  // namespace app
