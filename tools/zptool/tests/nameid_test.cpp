/*
 * Runs the nameid command through RunZptool and checks its output. Each PATH gives one line: eight
 * hex digits, two spaces, then the path exactly as typed. The id is taken from the GBK bytes of
 * the path, and case and separator differences give the same id. Every failure leaves stdout empty
 * and writes a single "zptool: " line.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "os/encoding.h"
#include "package/name_id.h"
#include "zptool_runner.h"

namespace {

using zptool_testing::RunZptool;

// Eight lower-case hex digits, zero padded, the same form as the tool's output.
std::string Hex8(std::uint32_t v) {
  char s[9];
  std::snprintf(s, sizeof s, "%08x", v);
  return s;
}

TEST(ZptoolNameId, OneLinePerPath) {
  const auto r = RunZptool({"nameid", "abc", "", "Login/Config.TXT", "login\\config.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The expected id comes from the lower-case backslash form, so the mixed-case slash path must
  // hash to the same value.
  const std::string id = Hex8(*package::NameId("login\\config.txt"));
  // The first two ids are pinned as literals, so a change to the hash itself fails here, not only
  // a change in how the tool calls it.
  EXPECT_EQ(r.out, "10e668b5  abc\n514ff88f  \n" + id + "  Login/Config.TXT\n" + id +
                       "  login\\config.txt\n");
  EXPECT_EQ(r.err, "");
}

TEST(ZptoolNameId, HashesTheGbkForm) {
  const std::string name = "登录\\背景.png";
  const auto r = RunZptool({"nameid", name});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string gbk = *os::Utf8ToGbk(name);
  // Without this guard a name that GBK left unchanged would let the test pass without testing the
  // conversion.
  ASSERT_NE(gbk, name);
  EXPECT_EQ(r.out, Hex8(*package::NameId(gbk)) + "  " + name + "\n");
  EXPECT_NE(*package::NameId(gbk), *package::NameId(name));
}

TEST(ZptoolNameId, Failures) {
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"nameid"}, "at least one PATH"},
      {{"nameid", "ok", std::string(256, 'x')}, "longer than 255 bytes"},
      {{"nameid", "\xff\xfe"}, "not UTF-8 text that GBK can hold"},
  };
  for (const auto& c : cases) {
    const auto r = RunZptool(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");  // nothing half-printed
    EXPECT_THAT(r.err, testing::StartsWith("zptool: "));
    EXPECT_THAT(r.err, testing::HasSubstr(c.reason));
    // Exactly one newline means the error is a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  }
  // Help is not a failure: it exits 0.
  const auto help = RunZptool({"nameid", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, testing::HasSubstr("usage: zptool nameid PATH..."));
}

}  // namespace
