/*
 * Table tests for the command-line reading. One checks SplitCommandLine token by token. The other
 * runs ParseStartupCommandLine on every launcher form and checks the mode, the four launch
 * numbers, the expansion flag, whether a command line was left over, and the window client
 * directory.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

using app::RunMode;

TEST(SplitCommandLine, KeepsQuotesAndDropsEmptyTokens) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  };
  // The cases show the rules: runs of blanks and leading or trailing blanks give no empty token.
  // Quotes bind a blank into a token and stay in it, even mid-token or unterminated. A tab is not
  // a separator.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b  c", {"a", "b", "c"}},
      {"  lead trail  ", {"lead", "trail"}},
      {R"(__only_for_zp_exe__ "/games/my client" -1 0 0 0)",
       {"__only_for_zp_exe__", R"("/games/my client")", "-1", "0", "0", "0"}},
      {R"(x"a b"y z)", {R"(x"a b"y)", "z"}},
      {R"("unterminated quote here)", {R"("unterminated quote here)"}},
      {"tab\tstays", {"tab\tstays"}},  // only the space separates
  };
  // Streams the input text, so a failure names its case.
  for (const auto& c : cases)
    EXPECT_EQ(app::SplitCommandLine(c.text), c.tokens) << c.text;
}

struct FormCase {
  const char* name;
  const char* commandLine;
  RunMode mode;
  // -1 when no form sets it, as in the "no arguments" case.
  std::int32_t requestedSubVersion;
  std::int32_t autoStartGame;
  std::int32_t autorunCode;
  // 0 unless a platform switch or the sixth window token gives one.
  std::int32_t platformPort;
  // True only for window port -1, which then reads as port 0.
  bool expansionMode;
  // True where the bootstrap mode would follow and write pre_zezaza.log: no arguments, the switch
  // and autorun forms, and platform update.
  bool commandLineEmpty;
  const char* windowClientDir;
};

// The switch form clamps its second number into 1..2 (0 gives 1, 9 gives 2). The autorun "2 1"
// gives 0x01FF0102 and out-of-range "7 3" gives 0x01FF0001. A missing number makes either form a
// bad window call, with all numbers back at their defaults. Check accepts port 0 or none, but
// update and launch with port 0 are no switch at all. The window form needs exactly six tokens,
// the exact first word and a non-empty directory. Backslashes and doubled separators become single
// "/".
const FormCase kForms[] = {
    {"no arguments", "", RunMode::kBootstrap, -1, 0, 0, 0, false, true, ""},
    {"switch clamps up", "__zl_switch__ 5 0 0", RunMode::kBootstrap, 5, 1, 0, 0, false, true, ""},
    {"switch clamps down", "__zl_switch__ 5 9 0", RunMode::kBootstrap, 5, 2, 0, 0, false, true, ""},
    {"switch keeps code", "__zl_switch__ -1 2 258", RunMode::kBootstrap, -1, 2, 258, 0, false, true,
     ""},
    {"switch missing a number", "__zl_switch__ 5 1", RunMode::kBadWindowArguments, -1, 0, 0, 0,
     false, false, ""},
    {"autorun out of range", "___only__for_zrq__autorun__game___ 7 3", RunMode::kBootstrap, -1, 0,
     0x01FF0001, 0, false, true, ""},
    {"autorun selector 2 exe 1", "___only__for_zrq__autorun__game___ 2 1", RunMode::kBootstrap, -1,
     0, 0x01FF0102, 0, false, true, ""},
    {"autorun missing b", "___only__for_zrq__autorun__game___ 2", RunMode::kBadWindowArguments, -1,
     0, 0, 0, false, false, ""},
    {"check with port 0", "--vgp_check_update 0", RunMode::kPlatformCheck, -1, 0, 0, 0, false,
     false, ""},
    {"check without port", "--vgp_check_update", RunMode::kPlatformCheck, -1, 0, 0, 0, false, false,
     ""},
    {"check with port", "--vgp_check_update 4321", RunMode::kPlatformCheck, -1, 0, 0, 4321, false,
     false, ""},
    {"update", "--vgp_update 4321", RunMode::kPlatformUpdate, -1, 0, 0, 4321, false, true, ""},
    {"update port 0 is no switch", "--vgp_update 0", RunMode::kBadWindowArguments, -1, 0, 0, 0,
     false, false, ""},
    {"launch", "--vgp_launch 55", RunMode::kPlatformLaunch, -1, 0, 0, 55, false, false, ""},
    {"launch port 0 is no switch", "--vgp_launch 0", RunMode::kBadWindowArguments, -1, 0, 0, 0,
     false, false, ""},
    {"window", R"(__only_for_zp_exe__ "/games/my client" 3 1 258 9000)", RunMode::kWindow, 3, 1,
     258, 9000, false, false, "/games/my client/"},
    {"window expansion", R"(__only_for_zp_exe__ "/games/c" -1 0 0 -1)", RunMode::kWindow, -1, 0, 0,
     0, true, false, "/games/c/"},
    {"window doubled separators", R"(__only_for_zp_exe__ "D://games\\client" -1 0 0 0)",
     RunMode::kWindow, -1, 0, 0, 0, false, false, "D:/games/client/"},
    {"window unquoted dir", "__only_for_zp_exe__ /games/c -1 0 0 0", RunMode::kWindow, -1, 0, 0, 0,
     false, false, "/games/c/"},
    {"window five tokens", R"(__only_for_zp_exe__ "/games/c" -1 0 0)", RunMode::kBadWindowArguments,
     -1, 0, 0, 0, false, false, ""},
    {"window seven tokens", R"(__only_for_zp_exe__ "/games/c" -1 0 0 0 0)",
     RunMode::kBadWindowArguments, -1, 0, 0, 0, false, false, ""},
    {"window wrong first token", R"(__only_for_zp_exe_ "/games/c" -1 0 0 0)",
     RunMode::kBadWindowArguments, -1, 0, 0, 0, false, false, ""},
    {"window short directory", R"(__only_for_zp_exe__ "" -1 0 0 0)", RunMode::kBadWindowArguments,
     -1, 0, 0, 0, false, false, ""},
    {"unknown word", "hello", RunMode::kBadWindowArguments, -1, 0, 0, 0, false, false, ""},
};

// SCOPED_TRACE adds the case name to every failed expectation in the loop.
TEST(StartupForms, EveryFormReadsAsExpected) {
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.name);
    const app::StartupCommand command = app::ParseStartupCommandLine(c.commandLine);
    EXPECT_EQ(command.mode, c.mode);
    EXPECT_EQ(command.params.requestedSubVersion, c.requestedSubVersion);
    EXPECT_EQ(command.params.autoStartGame, c.autoStartGame);
    EXPECT_EQ(command.params.autorunCode, c.autorunCode);
    EXPECT_EQ(command.params.platformPort, c.platformPort);
    EXPECT_EQ(command.params.expansionMode, c.expansionMode);
    EXPECT_EQ(command.commandLine.empty(), c.commandLineEmpty);
    EXPECT_EQ(command.windowClientDir, c.windowClientDir);
  }
}

}  // namespace
