/*
 * Tests for the relaunch helpers. One drives PrepareRelaunchCopy through each outcome with a copy
 * double that can fail per target and records every attempt. It checks the chosen target, the
 * attempt count and that the chosen file holds the launcher. The other checks the window command
 * line's quoting and number order, and that an overlong one is refused.
 */
#include "app/relaunch.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.h"
#include "os/files.h"
#include "os/paths.h"

namespace {

using testing_support::TempDir;

TEST(Relaunch, CopyGoesToBinThenFallsBackByDigestOrToTemp) {
  struct Case {
    const char* name;
    bool binCopies;       // the copy into bin succeeds
    const char* binFile;  // what bin already holds when the copy fails ("" = nothing)
    bool tempCopies;
    const char* expected;  // "bin", "temp" or "" for failure
    int copies;            // copy attempts made
  };
  // Attempt counts follow from the two-try rule. A matching bin file ends after 2 failed bin
  // tries. An older or missing bin file adds one working temp copy, making 3. Both failing costs 2
  // + 2 = 4.
  const Case cases[] = {
      {"copy into bin works", true, "", true, "bin", 1},
      {"bin held, same program", false, "launcher v1", true, "bin", 2},
      {"bin held, older program", false, "launcher v0", true, "temp", 3},
      {"bin held, nothing there", false, "", true, "temp", 3},
      {"both places fail", false, "launcher v0", false, "", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("zp.exe", "launcher v1");
    ASSERT_TRUE(os::CreateDirectories(dir / "bin"));
    // An empty binFile leaves bin empty, so the digest fails and temp is used.
    if (*c.binFile) dir.Write("bin/zp.exe", c.binFile);
    const std::string bin = dir / "bin/zp.exe";
    const std::string temp = dir / "tmp-zp.exe";
    std::vector<std::string> attempts;
    // Records each target before deciding, so failed attempts are counted too.
    const auto copy = [&](const std::string& from, const std::string& to) {
      attempts.push_back(to);
      if (to == bin && !c.binCopies) return false;
      if (to == temp && !c.tempCopies) return false;
      return os::CopyFileOverwrite(from, to);
    };
    const auto target = app::PrepareRelaunchCopy(dir / "zp.exe", bin, temp, copy);
    const std::string expected = std::string(c.expected) == "bin"    ? bin
                                 : std::string(c.expected) == "temp" ? temp
                                                                     : "";
    EXPECT_EQ(target.value_or(""), expected);
    EXPECT_EQ(static_cast<int>(attempts.size()), c.copies);
    if (target) {
      // Strips the directory and its "/" to read the chosen file by relative name.
      EXPECT_EQ(dir.Read(target->substr(dir.Path().size() + 1)), "launcher v1");
    }
  }
}

TEST(Relaunch, CommandLineForTheWindowProcess) {
  app::LaunchParameters params;
  params.requestedSubVersion = 3;
  params.autoStartGame = 1;
  // Printed as 33489154, its decimal value.
  params.autorunCode = 0x01FF0102;
  params.platformPort = 4321;
  EXPECT_EQ(
      app::BuildRelaunchCommandLine("/games/my client/bin/zp.exe", "/games/my client", params),
      "\"/games/my client/bin/zp.exe\" __only_for_zp_exe__ \"/games/my client\" 3 1 33489154 "
      "4321");
  // Too long for the window process's buffer: refused rather than cut.
  const std::string longDir(600, 'd');
  // Quoted target and directory alone pass 1200 characters, over the 1023 limit, so nullopt is
  // expected.
  EXPECT_FALSE(app::BuildRelaunchCommandLine("/" + longDir + "/bin/zp.exe", "/" + longDir, params));
}

}  // namespace
