/*
 * Runs "patchlist parse", which reads a patch list file and prints, for a given installed version,
 * what the launcher would fetch. The output has a fixed order: "patch" lines, then newest, bturl,
 * httpurl, restart and relaunch. An empty list still prints every key, with built-in URLs and
 * "none" or 0 for the rest. Each argument error is one "zptool: " line with exit 1 and nothing on
 * stdout.
 */
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/test_support/temp_dir.h"
#include "zptool_runner.h"

namespace {

using testing::HasSubstr;
using zptool_testing::RunZptool;

TEST(ZptoolPatchlist, PrintsWhatTheLauncherWouldFetch) {
  testing_support::TempDir dir;
  // The list uses "#bturl", "#httpurl" and "#restart" lines, "##" comment lines, and "VERSION URL"
  // lines.
  dir.Write("list.txt",
            "#bturl http://seed.test/\n#httpurl http://mirror.test/\n## 1 comment\n"
            "1.2.3 http://seed.test/a/patch1.2.3.zr\n1.2.4 http://seed.test/a/patch1.2.4.zr\n"
            "1.2.5 http://seed.test/a/patch1.2.5.zr\n#restart 1.2.4\n");
  // The second argument is the working directory, so the relative list.txt is found in the
  // temporary directory.
  const auto r = RunZptool({"patchlist", "parse", "--installed", "1.2.3", "list.txt"}, dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // From 1.2.3, only 1.2.4 is listed to fetch although 1.2.5 is newest, and relaunch is 1; this
  // fits the restart mark at 1.2.4.
  EXPECT_EQ(r.out,
            "patch 1.2.4 0 http://seed.test/a/patch1.2.4.zr\n"
            "newest 1.2.5 http://seed.test/a/patch1.2.5.zr\n"
            "bturl http://seed.test/\n"
            "httpurl http://mirror.test/\n"
            "restart 1.2.4\n"
            "relaunch 1\n");
  EXPECT_EQ(r.err, "");
}

TEST(ZptoolPatchlist, AnEmptyListGivesTheDefaults) {
  testing_support::TempDir dir;
  dir.Write("list.txt", "");
  const auto r = RunZptool({"patchlist", "parse", "--installed", "1.0.0", dir / "list.txt"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "newest none\nbturl http://seed.zerulan.net/\nhttpurl http://patch.zerulan.net/\n"
            "restart none\nrelaunch 0\n");
}

TEST(ZptoolPatchlist, RefusesBadArgumentsWithOneLine) {
  testing_support::TempDir dir;
  // A valid one-line list, so each case fails only on its arguments.
  dir.Write("list.txt", "1.0.1 a");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"patchlist", "parse", "--installed", "1.2", "list.txt"}, "bad version '1.2'"},
      {{"patchlist", "parse", "--installed", "1.0.0", "none.txt"}, "cannot read none.txt"},
      {{"patchlist", "parse", "list.txt"}, "usage: zptool patchlist parse"},
      {{"patchlist", "parse", "--installed"}, "--installed needs a version"},
      {{"patchlist", "parse", "--frob", "list.txt"}, "unknown option '--frob'"},
      {{"patchlist", "show"}, "unknown subcommand 'show'"},
      {{"patchlist"}, "usage: zptool patchlist parse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto r = RunZptool(c.args, dir.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, testing::StartsWith("zptool: "));
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    // No partial output reaches stdout before the error.
    EXPECT_EQ(r.out, "");
  }
}

TEST(ZptoolPatchlist, HasHelp) {
  const auto r = RunZptool({"patchlist", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, HasSubstr("usage: zptool patchlist parse --installed X.Y.Z FILE"));
  // The top-level help lists patchlist among the registered commands.
  EXPECT_THAT(RunZptool({"--help"}).out, HasSubstr("patchlist"));
}

}  // namespace
