/*
 * Checks zptool res cat, which looks up a resource name in a client tree and prints its bytes.
 * PackageOf builds package bytes in memory from UTF-8 paths converted to GBK. The test writes
 * packages and loose files into a client tree, then runs the tool with that tree as its working
 * directory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/encoding.h"
#include "package/package_writer.h"
#include "zptool_runner.h"

namespace {

using zptool_testing::RunZptool;

// Each path is converted to GBK and every entry is stored with zlib; a build error fails the test,
// but the bytes are still returned.
std::string PackageOf(const std::vector<std::pair<std::string, std::string>>& entries,
                      package::PackageKind kind = package::PackageKind::kPlain) {
  std::vector<package::SourceEntry> sources;
  for (const auto& [path, content] : entries)
    sources.push_back({*os::Utf8ToGbk(path), content, package::Storage::kZlib});
  std::string bytes, error;
  EXPECT_TRUE(package::BuildPackage(kind, sources, bytes, error)) << error;
  return bytes;
}

TEST(ZptoolRes, CatFindsWhatTheLauncherWould) {
  testing_support::TempDir client;
  client.Write("common/general.wdf", PackageOf({{"login\\config.txt", "packaged"}}));
  // A second, ciphered package beside general.wdf holds the only copy of 登录.png, so the lookup
  // must search it too.
  client.Write("common/general.wd1",
               PackageOf({{"login\\登录.png", "continued"}}, package::PackageKind::kCiphered));
  client.Write("common/general/login/config.txt", "loose, hidden by the package");
  client.Write("common/general/login/main_bkg.png", std::string(100000, 'p'));
  // This file exists only under the vezarir prefix, so the lookup must search there as well.
  client.Write("vezarir/common/general/only_here.txt", "vezarir");
  // opt.wdf at the client root stores the full path and must win over the loose main_menu.png
  // below.
  client.Write("opt.wdf", PackageOf({{"common\\general\\login\\main_menu.png", "overlay"}}));
  client.Write("common/general/login/main_menu.png", "loose menu");

  // Both separators work and case is ignored (Only_Here.txt). A leading slash reaches the loose
  // config.txt, which the package otherwise hides.
  const std::pair<std::string, std::string> found[] = {
      {"login\\config.txt", "packaged"},
      {"login/登录.png", "continued"},
      {"login/main_bkg.png", std::string(100000, 'p')},
      {"Only_Here.txt", "vezarir"},
      {"login/main_menu.png", "overlay"},
      {"/login/config.txt", "loose, hidden by the package"},
  };
  for (const auto& [name, bytes] : found) {
    // Runs with the client tree as its working directory, so lookups are relative to that tree.
    const auto r = RunZptool({"res", "cat", name}, client.Path());
    EXPECT_EQ(r.exitCode, 0) << name << r.err;
    EXPECT_EQ(r.out, bytes) << name;
  }
  const auto missing = RunZptool({"res", "cat", "login/none.png"}, client.Path());
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  // A missing name prints nothing on stdout and exactly one error line.
  EXPECT_EQ(missing.err, "zptool: resource 'login/none.png' not found\n");
}

// --help exits 0. A missing subcommand, a missing NAME or an unknown subcommand each exit 1 with
// an error starting "zptool: ".
TEST(ZptoolRes, UsageAndHelp) {
  const auto help = RunZptool({"res", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, testing::HasSubstr("usage: zptool res cat NAME"));
  for (const auto& args : {std::vector<std::string>{"res"}, std::vector<std::string>{"res", "cat"},
                           std::vector<std::string>{"res", "dog", "x"}}) {
    const auto r = RunZptool(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, testing::StartsWith("zptool: "));
  }
}

}  // namespace
