// The launcher's command-line forms, read into a run mode and LaunchParameters without side
// effects, so every form can be checked alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/startup_state.h"

namespace app {

// Splits at blanks outside double quotes; the quotes stay part of their token and no empty token
// is produced.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

enum class PlatformMode { kCheck = 0, kUpdate = 1, kLaunch = 2 };

struct PlatformSwitch {
  PlatformMode mode;
  std::int32_t port;
};

// "--vgp_check_update" n, "--vgp_update" n (n != 0), "--vgp_launch" n (n != 0).
std::optional<PlatformSwitch> ReadPlatformSwitch(std::string_view commandLine);

enum class RunMode {
  kPlatformCheck,
  kPlatformUpdate,  // the platform dispatch, then the bootstrap mode
  kPlatformLaunch,
  kBootstrap,
  kWindow,
  kBadWindowArguments,  // "请使用zp.exe启动游戏"
};

struct StartupCommand {
  RunMode mode = RunMode::kBootstrap;
  LaunchParameters params;
  // The command line left after the switch and auto-run forms; empty for the bootstrap mode,
  // which then writes "pre_zezaza.log".
  std::string commandLine;
  // Window mode: the client directory of token 1, its quotes removed, normalised with a
  // trailing "/".
  std::string windowClientDir;
};

// Reads the switch, auto-run and window forms that follow the platform switches. `params`
// carries what came before (the platform port); the three start numbers are reset first.
StartupCommand ReadStartupForms(std::string_view commandLine, LaunchParameters params);

// The whole reading: platform switches first, then the forms above.
StartupCommand ParseStartupCommandLine(std::string_view commandLine);

}  // namespace app
