/*
 * Turns the process command line into a StartupCommand. A platform switch (--vgp_check_update,
 * --vgp_update, --vgp_launch) is tried first. Without one, ReadStartupForms resets the three
 * launch values to -1, 0 and 0, and either the switch form or the autorun form fills them and
 * selects bootstrap mode. Otherwise the six-token window form supplies the client directory, the
 * launch values and the platform port, and any other line is reported as bad window arguments.
 * SplitCommandLine keeps quote characters inside tokens, and only the directory token has an outer
 * pair removed.
 */
#include "app/command_line.h"

#include "base/c_scan.h"
#include "core/client_directory.h"

namespace app {

// Splits on single spaces outside double quotes and keeps the quotes, so `a "b c"  d` gives a, "b
// c" and d; repeated spaces produce no empty tokens, and tabs are not separators.
std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  bool inQuotes = false;
  for (char c : text) {
    if (c == '"') {
      inQuotes = !inQuotes;
      current.push_back(c);
    } else if (c == ' ' && !inQuotes) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// A missing number reads as 0: the check switch accepts it, while update and launch need a
// non-zero port, so "--vgp_update 0" falls through to the start-up forms.
std::optional<PlatformSwitch> ReadPlatformSwitch(std::string_view text) {
  std::optional<std::string> word = base::ScanWord(text);
  if (!word) return std::nullopt;
  const std::int32_t n = base::ScanInt(text).value_or(0);
  if (*word == "--vgp_check_update") return PlatformSwitch{PlatformMode::kCheck, n};
  if (*word == "--vgp_update" && n != 0) return PlatformSwitch{PlatformMode::kUpdate, n};
  if (*word == "--vgp_launch" && n != 0) return PlatformSwitch{PlatformMode::kLaunch, n};
  return std::nullopt;
}

namespace {

// The view is taken by value, so scanning here leaves the caller's view unchanged for the autorun
// reader.
bool ReadSwitchForm(std::string_view text, LaunchParameters& params) {
  std::optional<std::string> word = base::ScanWord(text);
  if (!word || *word != "__zl_switch__") return false;
  auto a = base::ScanInt(text);
  if (!a) return false;
  auto b = base::ScanInt(text);
  if (!b) return false;
  auto c = base::ScanInt(text);
  if (!c) return false;
  params.requestedSubVersion = *a;
  // Clamps the second number into 1..2: 0 becomes 1 and 5 becomes 2.
  params.autoStartGame = *b < 1 ? 1 : (*b > 2 ? 2 : *b);
  params.autorunCode = *c;
  return true;
}

bool ReadAutorunForm(std::string_view text, LaunchParameters& params) {
  std::optional<std::string> word = base::ScanWord(text);
  if (!word || *word != "___only__for_zrq__autorun__game___") return false;
  auto a = base::ScanInt(text);
  if (!a) return false;
  auto b = base::ScanInt(text);
  if (!b) return false;
  // Out-of-range values fall back to 1 and 0, and the two are packed under 0x01FF0000; for 2 and 1
  // the code is 0x01FF0102.
  const std::int32_t selector = (*a == 1 || *a == 2) ? *a : 1;
  const std::int32_t executable = (*b == 0 || *b == 1) ? *b : 0;
  params.autorunCode = static_cast<std::int32_t>(
      0x01FF0000u | (static_cast<unsigned>(executable) << 8) | static_cast<unsigned>(selector));
  return true;
}

std::string StripQuotes(const std::string& token) {
  // The client directory arrives quoted when it holds a blank; without one it may come bare.
  if (token.size() >= 2 && token.front() == '"' && token.back() == '"') {
    return token.substr(1, token.size() - 2);
  }
  return token;
}

}  // namespace

StartupCommand ReadStartupForms(std::string_view commandLine, LaunchParameters params) {
  StartupCommand result;
  // These resets apply before either form is tried, so a line that matches neither form keeps -1,
  // 0 and 0 unless the window form below sets them.
  params.requestedSubVersion = -1;
  params.autoStartGame = 0;
  params.autorunCode = 0;
  result.commandLine = std::string(commandLine);
  // A line matching either form is cleared, which sends it into bootstrap mode below.
  if (ReadSwitchForm(commandLine, params) || ReadAutorunForm(commandLine, params)) {
    result.commandLine.clear();
  }
  result.params = params;
  if (result.commandLine.empty()) {
    result.mode = RunMode::kBootstrap;
    return result;
  }

  const std::vector<std::string> tokens = SplitCommandLine(result.commandLine);
  // Exactly six tokens are required, and the directory token must be longer than two characters,
  // so a bare quoted "" is rejected.
  if (tokens.size() != 6 || tokens[0] != "__only_for_zp_exe__" || tokens[1].size() <= 2) {
    result.mode = RunMode::kBadWindowArguments;
    return result;
  }
  result.mode = RunMode::kWindow;
  result.windowClientDir = NormalizeDirectory(StripQuotes(tokens[1]), true);
  result.params.requestedSubVersion = base::Atoi(tokens[2]);
  result.params.autoStartGame = base::Atoi(tokens[3]);
  result.params.autorunCode = base::Atoi(tokens[4]);
  result.params.platformPort = base::Atoi(tokens[5]);
  // A port of -1 marks expansion mode and is then stored as 0.
  result.params.expansionMode = result.params.platformPort == -1;
  if (result.params.expansionMode) result.params.platformPort = 0;
  return result;
}

// The platform switch takes precedence over every other form.
StartupCommand ParseStartupCommandLine(std::string_view commandLine) {
  LaunchParameters params;
  if (std::optional<PlatformSwitch> platform = ReadPlatformSwitch(commandLine)) {
    params.platformPort = platform->port;
    if (platform->mode == PlatformMode::kUpdate) {
      // The dispatch empties the command line; start-up goes on as the bootstrap mode.
      StartupCommand result = ReadStartupForms("", params);
      result.mode = RunMode::kPlatformUpdate;
      return result;
    }
    // Check and launch keep the whole line and skip the start-up forms; only the port is taken
    // from the switch.
    StartupCommand result;
    result.mode =
        platform->mode == PlatformMode::kCheck ? RunMode::kPlatformCheck : RunMode::kPlatformLaunch;
    result.params = params;
    result.commandLine = std::string(commandLine);
    return result;
  }
  return ReadStartupForms(commandLine, params);
}

}  // namespace app
