// Starting the game client: which executable (zltab.exe, the multi-tab edition, or zlmain.exe,
// the standalone window) with which arguments, and the start itself in the client directory.
// The launcher never waits for the client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "os/process.h"

namespace launch {

struct GameCommand {
  std::string executable;  // relative to clientDir; also the first word of the command line
  std::string arguments;
};

// The normal start from the window: zr1.ini launchtype "0" (the default) gives zltab.exe,
// anything else zlmain.exe with the window's id.
GameCommand WindowStartCommand(std::int64_t windowId);
// The auto-run start for LaunchParameters::autorunCode: its low byte asks for the "1" flag of
// the value passed on (when it is 2), its second byte chooses the edition (0 zltab.exe,
// 1 zlmain.exe, anything else as launchtype says).
GameCommand AutorunStartCommand(std::int32_t autorunCode);
// The start in platform launch mode with the platform's number. Under Wine only the standalone
// edition runs, whatever launchtype says.
GameCommand PlatformStartCommand(std::int32_t platformPort);

// "%s %s" (or the name alone) started in clientDir. On failure shows "启动程序失败" (caption
// "Zerulan更新程序") and returns false. With `keep` the started process is handed back there;
// without, it runs on on its own.
bool RunProgram(const std::string& executable, const std::optional<std::string>& arguments,
                os::Process* keep = nullptr);

// The platform launch: starts the form of PlatformStartCommand, reporting nothing.
void LaunchFromPlatform(std::int32_t platformPort);

}  // namespace launch
