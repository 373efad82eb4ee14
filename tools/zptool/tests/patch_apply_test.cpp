/*
 * Runs "patch apply" against a client directory in a temporary tree. The fixture writes the
 * archive into client/download and passes only its file name, so the tool looks for it there. The
 * tests cover a full run on an archive from "patch make", the client version read from update.ini,
 * a file held open while it is being replaced, a name that points outside the client, and argument
 * errors. Progress and error text on stderr is in Chinese, and the tests match parts of it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/test_support/temp_dir.h"
#include "os/paths.h"
#include "patch/tests/archive_fixtures.h"
#include "patch/update_file.h"
#include "zptool_runner.h"

namespace {

using patch::SectionTag;
using patch_testing::Archive;
using testing::HasSubstr;
using testing_support::TempDir;
using zptool_testing::RunZptool;

class PatchApplyTest : public ::testing::Test {
 protected:
  // Each test gets its own client directory inside its own TempDir.
  void SetUp() override { client_ = dir_ / "client"; }
  // Names the archive by file name only and pins the archive version to 1.2.10; extra arguments
  // such as "--answer retry" go after the name.
  zptool_testing::Result Apply(const std::vector<patch_testing::Section>& sections,
                               std::vector<std::string> extra = {}) {
    dir_.Write("client/download/patch1.2.10.zr", Archive(sections));
    std::vector<std::string> args = {"patch",     "apply",  "--client",      client_,
                                     "--version", "1.2.10", "patch1.2.10.zr"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunZptool(args);
  }

  TempDir dir_;
  std::string client_;
};

TEST_F(PatchApplyTest, AppliesAnArchiveMadeByPatchMake) {
  dir_.Write("old/bin/zl.dll", std::string(3000, 'a'));
  dir_.Write("old/gone.txt", "bye");
  dir_.Write("new/bin/zl.dll", std::string(1000, 'a') + "changed" + std::string(1993, 'a'));
  dir_.Write("new/data/added.txt", "added");
  dir_.Write("client/bin/zl.dll", std::string(3000, 'a'));
  dir_.Write("client/gone.txt", "bye");
  // "patch make" writes its output straight into client/download, so that directory has to exist
  // first.
  ASSERT_TRUE(os::CreateDirectories(dir_ / "client/download"));
  ASSERT_EQ(RunZptool({"patch", "make", "--version", "1.2.10", dir_ / "old", dir_ / "new",
                       dir_ / "client/download/patch1.2.10.zr"})
                .exitCode,
            0);
  const auto r =
      RunZptool({"patch", "apply", "--client", client_, "--version", "1.2.10", "patch1.2.10.zr"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // zl.dll started as 3000 'a' bytes and must now match the new tree byte for byte.
  EXPECT_EQ(dir_.Read("client/bin/zl.dll"), dir_.Read("new/bin/zl.dll"));
  EXPECT_EQ(dir_.Read("client/data/added.txt"), "added");
  // gone.txt is absent from the new tree, so the archive's delete list removes it from the client.
  EXPECT_FALSE(os::PathExists(dir_ / "client/gone.txt"));
  EXPECT_THAT(r.err, HasSubstr("解压 data/added.txt"));
  EXPECT_THAT(r.err, HasSubstr("删除 gone.txt 成功"));
}

TEST_F(PatchApplyTest, ReadsTheClientVersionFromTheClientDirectory) {
  // The client reports 1.2.11, newer than the 1.2.10 archive, and the run still exits 0 without
  // writing the file.
  dir_.Write("client/update.ini", "[Setting]\r\nVersion=1.2.11\r\n");
  const auto r = Apply({{SectionTag::kAddf, 0, "bin/zl.dll", "new"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(os::PathExists(dir_ / "client/bin/zl.dll"));  // P < V: skipped
}

TEST_F(PatchApplyTest, HeldFileIsAskedAboutAndAnsweredAsTold) {
  dir_.Write("client/zl.exe", "old");
  // The open UpdateFile keeps zl.exe busy until the test ends, so the ADDF section cannot replace
  // it.
  patch::UpdateFile held;
  ASSERT_TRUE(held.Open(dir_ / "client/zl.exe", patch::UpdateFile::Mode::kExisting));
  // With no --answer given, the run ends with exit 1 after reporting the ADDF failure with error
  // number 23 and an update error line.
  const auto r = Apply({{SectionTag::kAddf, 0, "zl.exe", "new"}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("增添文件["));
  EXPECT_THAT(r.err, HasSubstr("编号：23"));
  EXPECT_THAT(r.err, HasSubstr("更新中发生错误!"));
  // The failed replace leaves the old bytes in place.
  EXPECT_EQ(dir_.Read("client/zl.exe"), "old");
}

TEST_F(PatchApplyTest, RefusesNamesOutsideTheClientDirectory) {
  // Even with "--answer retry" the run ends with exit 1, and nothing is written next to the client
  // directory.
  const auto r = Apply({{SectionTag::kAddf, 0, "../outside.txt", "evil"}}, {"--answer", "retry"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("拒绝写入客户端目录之外的文件"));
  EXPECT_FALSE(os::PathExists(dir_ / "outside.txt"));
}

TEST_F(PatchApplyTest, BadArgumentsSayWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"patch", "apply", "--version", "1.2.10", "p.zr"}, "needs --client DIR"},
      {{"patch", "apply", "--client", "/nonexistent/zp", "--version", "1.2.10", "p.zr"},
       "no client directory"},
      {{"patch", "apply", "--client", "/tmp", "--version", "1.2.10", "p.zr", "--answer", "ok"},
       "--answer must be retry or cancel"},
      {{"patch", "apply", "--client", "/tmp", "--version", "1.2.10"}, "needs one NAME"},
  };
  // Only a part of each message is checked. The later cases use /tmp as an existing directory so
  // that checking reaches the option that is wrong.
  for (const auto& c : cases) {
    const auto r = RunZptool(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
}

}  // namespace
