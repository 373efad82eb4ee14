/*
 * Checks top-level command dispatch. --help prints the usage to stdout with exit 0, no command
 * prints it to stderr with exit 1, and an unknown command gets one exact error line.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zptool_runner.h"

namespace {

using zptool_testing::RunZptool;

TEST(Zptool, HelpAndUnknownCommands) {
  const auto help = RunZptool({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, testing::HasSubstr("usage: zptool COMMAND"));

  const auto none = RunZptool({});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_THAT(none.err, testing::HasSubstr("usage: zptool COMMAND"));

  const auto unknown = RunZptool({"frobnicate"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.err, "zptool: unknown command 'frobnicate' (see zptool --help)\n");
}

}  // namespace
