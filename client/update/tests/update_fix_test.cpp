/*
 * Tests update::RunUpdateFix. fix.ini on the server names a client version, a fix version and a
 * script address. When that version matches update.ini's Version as text and the fix version is
 * not yet recorded, the script is downloaded and run through the zlmain.dll test double. The
 * double appends each script it gets to the file named by ZP_SCRIPT_RECORD_FILE and returns
 * ZP_SCRIPT_RESULT. A run that succeeds records the fix version in update.ini.
 */
#include "update/update_fix.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "doubles/doubles.h"
#include "doubles/zlmain_dll_records.h"
#include "update_test_support.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class UpdateFixTest : public update_testing::UpdateServerTest {
 protected:
  void SetUp() override {
    UpdateServerTest::SetUp();
    std::filesystem::copy_file(doubles::kZlmainDll, dir_ / "zlmain.dll");
    web_.Write("fix/script.lua", script_);
    // Version 2.1.5 matches the installed version set below, and FixVersion 3 is above the
    // recorded 0, so a run is due.
    WriteFixIni("2.1.5", "3");
    SetUpdateSetting("FixURL", nginx_.Url("/fix/fix.ini"));
    SetUpdateSetting("Version", "2.1.5");
    SetUpdateSetting("FixVersion", "0");
  }
  void WriteFixIni(const std::string& version, const std::string& fixVersion) {
    web_.Write("fix/fix.ini", "[UpdateFix]\nVersion=" + version + "\nFixVersion=" + fixVersion +
                                  "\nUrl=" + nginx_.Url("/fix/script.lua") + "\n");
  }
  std::vector<std::string> Scripts() const { return doubles::ReadScriptRecords(records_); }
  // The "?" default makes a missing FixVersion visible, as distinct from "0".
  std::string FixVersionDone() const { return app::ReadSetting("update.ini", "FixVersion", "?"); }

  // Binary bytes and no terminating zero: the library gets the length.
  const std::string script_ = std::string("print('fix')\n\0\x01 end", 19);
  testing_support::TempDir scratch_;
  const std::string records_ = scratch_ / "scripts";
  // Scripts the double receives are recorded under the scratch directory, and the result "0" makes
  // each run succeed.
  doubles::ScopedEnv recordFile_{"ZP_SCRIPT_RECORD_FILE", records_};
  doubles::ScopedEnv result_{"ZP_SCRIPT_RESULT", "0"};
};

TEST_F(UpdateFixTest, RunsTheScriptOncePerFixVersion) {
  update::RunUpdateFix();
  EXPECT_THAT(Scripts(), ElementsAre(script_));
  EXPECT_EQ(FixVersionDone(), "3");
  update::RunUpdateFix();
  // FixVersion 3 is now recorded, so the second call runs nothing.
  EXPECT_EQ(Scripts().size(), 1u);

  // A new fix version runs again; so does the same one after an update reset it to "0".
  WriteFixIni("2.1.5", "4");
  update::RunUpdateFix();
  EXPECT_EQ(Scripts().size(), 2u);
  EXPECT_EQ(FixVersionDone(), "4");
}

TEST_F(UpdateFixTest, DoesNothingForAnotherClientVersion) {
  // Compared as text: "2.1.05" is not "2.1.5" either.
  for (const char* installed : {"2.1.6", "2.1.05"}) {
    SCOPED_TRACE(installed);
    SetUpdateSetting("Version", installed);
    update::RunUpdateFix();
    EXPECT_THAT(Scripts(), IsEmpty());
    EXPECT_EQ(FixVersionDone(), "0");
  }
}

TEST_F(UpdateFixTest, AFailedScriptLeavesUpdateIniAloneAndIsTriedAgain) {
  // A result of 1 makes the script fail. Nothing is recorded, so the next call downloads and runs
  // it again.
  doubles::ScopedEnv failing("ZP_SCRIPT_RESULT", "1");
  const std::string before = dir_.Read("update.ini");
  update::RunUpdateFix();
  EXPECT_THAT(Scripts(), ElementsAre(script_));
  EXPECT_EQ(dir_.Read("update.ini"), before);
  update::RunUpdateFix();
  EXPECT_EQ(Scripts().size(), 2u);
}

TEST_F(UpdateFixTest, AMissingLibraryIsLoggedAndNothingElseHappens) {
  // Without the library nothing can run, so FixVersion stays "0" and the failure is logged.
  std::filesystem::remove(dir_ / "zlmain.dll");
  update::RunUpdateFix();
  EXPECT_THAT(NewLog(), HasSubstr("加载脚本环境失败"));
  EXPECT_EQ(FixVersionDone(), "0");
}

TEST_F(UpdateFixTest, AMissingScriptOrIncompleteFixIniRunsNothing) {
  // The script address answers 404 here. In the next fix.ini, FixVersion is missing. Neither case
  // runs anything or writes to the log.
  web_.Write("fix/fix.ini",
             "[UpdateFix]\nVersion=2.1.5\nFixVersion=3\nUrl=" + nginx_.Url("/fix/none.lua") + "\n");
  update::RunUpdateFix();
  web_.Write("fix/fix.ini", "[UpdateFix]\nVersion=2.1.5\nUrl=" + nginx_.Url("/fix/script.lua"));
  update::RunUpdateFix();
  EXPECT_THAT(Scripts(), IsEmpty());
  EXPECT_EQ(FixVersionDone(), "0");
  EXPECT_EQ(NewLog(), "");
}

}  // namespace
