/*
 * Builds the command lines that start the game client and starts them. The three builders pick one
 * of the two executables by the launchtype game setting, the Wine flag or bits of the auto-run
 * code, then add a fixed marker argument and a number. RunProgram starts a command in the client
 * directory and shows a dialog on failure, while LaunchFromPlatform passes the platform command to
 * StartProcessInClientDir.
 */
#include "launch/game_start.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/client_directory.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/startup_state.h"
#include "core/user_prompt.h"

namespace launch {

namespace {

constexpr const char* kTabEdition = "zltab.exe";
constexpr const char* kStandaloneEdition = "zlmain.exe";
constexpr const char* kWelcomeStart = "___only_for_zrq_welcome_start_game___";
constexpr const char* kLauncherStart = "__start_by_zl_launcher__";
constexpr const char* kAutorunStart = "___only__for_zrq__autorun__game___";

// Read again on every call, with "0" passed as the default.
std::string LaunchType() {
  return app::ReadGameSetting("launchtype", "0");
}

}  // namespace

GameCommand WindowStartCommand(std::int64_t windowId) {
  // For the tab edition the window id is not passed; for the other, window 42 gives zlmain.exe
  // "__start_by_zl_launcher__ 42 0".
  if (LaunchType() == "0") return {kTabEdition, std::string(kWelcomeStart) + " 0"};
  std::string arguments(kLauncherStart);
  arguments.append(" ").append(std::to_string(windowId)).append(" 0");
  return {kStandaloneEdition, arguments};
}

GameCommand AutorunStartCommand(std::int32_t autorunCode) {
  // The bits are taken from the unsigned form, so masks and shifts do not depend on the sign.
  const auto code = static_cast<std::uint32_t>(autorunCode);
  const std::uint32_t low = code & 0xFFu;
  const std::uint32_t edition = (code >> 8) & 0xFFu;
  // The client reads the value as a signed number, as it was printed with "%d".
  const auto value = static_cast<std::int32_t>((code & 0xFFFF0000u) + (low == 2 ? 1u : 0u));

  GameCommand command;
  if (edition == 0) {
    command.executable = kTabEdition;
  } else if (edition == 1) {
    command.executable = kStandaloneEdition;
  } else {
    // Here launchtype is compared as a number, so "00" picks the tab edition, while the other
    // builders compare the text with "0" and would pick zlmain.exe.
    command.executable = std::atoi(LaunchType().c_str()) != 0 ? kStandaloneEdition : kTabEdition;
  }
  command.arguments.assign(kAutorunStart).append(" ").append(std::to_string(value));
  return command;
}

GameCommand PlatformStartCommand(std::int32_t platformPort) {
  const std::string port = std::to_string(platformPort);
  // Example: port 5000 with launchtype "0" outside Wine gives zltab.exe
  // "___only_for_zrq_welcome_start_game___ 5000"; otherwise the port follows a 0 in the window-id
  // place.
  if (app::isWine || LaunchType() != "0") {
    std::string arguments(kLauncherStart);
    arguments.append(" 0 ").append(port);
    return {kStandaloneEdition, arguments};
  }
  std::string arguments(kWelcomeStart);
  arguments.append(" ").append(port);
  return {kTabEdition, arguments};
}

bool RunProgram(const std::string& executable, const std::optional<std::string>& arguments,
                os::Process* keep) {
  os::Process::Options options;
  // The launcher's own current directory may be elsewhere: the name is the client's file.
  options.applicationName = app::ClientFilePath(executable);
  // The command line starts with the bare name, as its first word, while the application name
  // carries the full path.
  options.commandLine = executable;
  if (arguments) options.commandLine.append(" ").append(*arguments);
  options.currentDirectory = app::clientDir;
  int error = 0;
  std::optional<os::Process> process = os::Process::Start(options, &error);
  if (!process) {
    // The code Start reports is logged with the command line before the dialog appears, so the log
    // holds the cause the dialog does not show.
    app::LogError("启动程序失败: %s (%s)", options.commandLine.c_str(), std::strerror(error));
    app::AskUser("启动程序失败", "Zerulan更新程序", app::MB_OK);
    return false;
  }
  if (keep != nullptr) {
    *keep = std::move(*process);
  } else {
    process->Detach();
  }
  return true;
}

void LaunchFromPlatform(std::int32_t platformPort) {
  const GameCommand command = PlatformStartCommand(platformPort);
  // The platform learns about the client from the client itself.
  app::StartProcessInClientDir(command.executable, command.arguments);
}

}  // namespace launch
