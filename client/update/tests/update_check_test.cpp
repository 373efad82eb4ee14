/*
 * Tests update::HasNewerVersion and update::QueryUpdateSize against a patch list served by nginx.
 * The fixture selects classic resources, sets installed version 1.2.3 and serves two mirror files
 * of 1000 and 2345 bytes. WriteList puts a "#httpurl" directive naming the mirror first, so the
 * sizes come from the mirror under each location's file name.
 */
#include "update/update_check.h"

#include <gtest/gtest.h>

#include "core/startup_state.h"
#include "scripted_server.h"
#include "update_test_support.h"

namespace {

using http_testing::ScriptedServer;
using update_testing::UpdateServerTest;

class UpdateCheckTest : public UpdateServerTest {
 protected:
  void SetUp() override {
    UpdateServerTest::SetUp();
    // QueryUpdateSize goes through ParsePatchList, which can set this global, so it is saved here
    // and restored in TearDown.
    savedRelaunch_ = app::relaunchAfterUpdate;
    app::clientType = app::kClassicResources;
    SetUpdateSetting("UpdateURL", nginx_.Url("/zp/patch_list.txt"));
    SetUpdateSetting("Version", "1.2.3");
    web_.Write("mirror/patch1.2.4.zr", std::string(1000, 'a'));
    web_.Write("mirror/patch1.2.5.zr", std::string(2345, 'b'));
  }
  void TearDown() override {
    app::relaunchAfterUpdate = savedRelaunch_;
    UpdateServerTest::TearDown();
  }
  // Lists 1.2.3, 1.2.4 and 1.2.5. With 1.2.3 installed, the last two are newer.
  void WriteList(const std::string& extra) {
    web_.Write("zp/patch_list.txt", "#httpurl " + nginx_.Url("/mirror/") +
                                        "\n1.2.3 http://seed/z/patch1.2.3.zr\n"
                                        "1.2.4 http://seed/z/patch1.2.4.zr\n"
                                        "1.2.5 http://seed/z/patch1.2.5.zr\n" +
                                        extra);
  }

  bool savedRelaunch_ = false;
};

// update.ini says 1.2.5, which is the newest. The lower res.ini version 1.2.4 is then taken as the
// effective version, and that makes 1.2.5 newer again.
TEST_F(UpdateCheckTest, HasNewerVersionComparesWithTheEffectiveVersion) {
  WriteList("");
  EXPECT_TRUE(update::HasNewerVersion());
  SetUpdateSetting("Version", "1.2.5");
  EXPECT_FALSE(update::HasNewerVersion());
  // A lower classic resource version is where the update starts from.
  ASSERT_TRUE(app::WriteSetting("res.ini", "Setting", "Version", "1.2.4"));
  EXPECT_TRUE(update::HasNewerVersion());
}

// 1.2.5 is above the installed 1.2.4, so the answer is true, and this question leaves the relaunch
// flag false.
TEST_F(UpdateCheckTest, HasNewerVersionIgnoresTheRestartCut) {
  WriteList("#restart 1.2.4\n");
  SetUpdateSetting("Version", "1.2.4");
  app::relaunchAfterUpdate = false;
  EXPECT_TRUE(update::HasNewerVersion());
  EXPECT_FALSE(app::relaunchAfterUpdate);
}

TEST_F(UpdateCheckTest, HasNewerVersionIsFalseWithoutListOrVersion) {
  WriteList("");
  // "1.2" has only two numbers, so it gives no installed version.
  SetUpdateSetting("Version", "1.2");  // no installed version
  EXPECT_FALSE(update::HasNewerVersion());
  SetUpdateSetting("Version", "1.2.3");
  SetUpdateSetting("UpdateURL", nginx_.Url("/zp/none.txt"));
  EXPECT_FALSE(update::HasNewerVersion());
}

TEST_F(UpdateCheckTest, QueryUpdateSizeAddsTheMirrorSizes) {
  WriteList("");
  // Installed 1.2.3 leaves 1.2.4 and 1.2.5 to fetch: 1000 + 2345 = 3345 bytes.
  EXPECT_EQ(update::QueryUpdateSize(), 1000 + 2345);
  SetUpdateSetting("Version", "1.2.5");
  EXPECT_EQ(update::QueryUpdateSize(), 0);
}

TEST_F(UpdateCheckTest, QueryUpdateSizeStopsAtTheRestartPointAndSkipsBareNames) {
  // The restart at 1.2.4 cuts off 1.2.5 and the bare 1.2.6, leaving only the 1000-byte file.
  WriteList("1.2.6 patch1.2.6.zr\n#restart 1.2.4\n");
  app::relaunchAfterUpdate = false;
  EXPECT_EQ(update::QueryUpdateSize(), 1000);
  EXPECT_TRUE(app::relaunchAfterUpdate);  // the questions go through ParsePatchList

  // An entry without "/" names no mirror file and is skipped.
  web_.Write("zp/patch_list.txt", "#httpurl " + nginx_.Url("/mirror/") +
                                      "\n1.2.4 patch1.2.4.zr\n1.2.5 http://seed/z/patch1.2.5.zr\n");
  EXPECT_EQ(update::QueryUpdateSize(), 2345);
}

TEST_F(UpdateCheckTest, QueryUpdateSizeFailures) {
  ScriptedServer::Options refuse;
  refuse.mode = ScriptedServer::Mode::kRefuse;
  ScriptedServer mirror(refuse);
  ASSERT_TRUE(mirror.ok()) << mirror.error();
  // The mirror refuses, which gives -1. A missing list instead gives 0, as if nothing were due.
  web_.Write("zp/patch_list.txt", "#httpurl " + mirror.Url("/") + " 1.2.4 http://s/patch1.2.4.zr");
  EXPECT_EQ(update::QueryUpdateSize(), -1);
  SetUpdateSetting("UpdateURL", nginx_.Url("/zp/none.txt"));
  EXPECT_EQ(update::QueryUpdateSize(), 0);
}

}  // namespace
