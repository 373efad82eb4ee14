/*
 * Runs ApplyPatch on archives the fixture writes into the download folder, then checks the
 * resulting files, status lines, log text and questions asked. The tests cover adds, modifies,
 * skip rules, delete and move lists, refused paths, locked targets, archive errors and the
 * micro-version guard. Each test builds its sections in memory, so every expected byte below can
 * be traced from the section data.
 */
#include "patch/apply_patch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "patch/file_lists.h"
#include "patch/patch_lists.h"
#include "patch/tests/apply_fixtures.h"
#include "patch/update_file.h"

namespace patch_testing {
namespace {

using patch::SectionTag;
using ::testing::HasSubstr;

// Applies sections that are not resource packages and whose version is newer than the client.
patch::ApplyValues Newer() {
  patch::ApplyValues values;
  values.installed = kVersion - 1;
  return values;
}

class ApplyPatchTest : public ApplyTest {
 protected:
  // Every call writes the same archive name, so a loop that applies again replaces the previous
  // archive.
  bool Apply(const std::vector<Section>& sections, const patch::ApplyValues& values = Newer()) {
    WriteArchive("patch1.2.10.zr", sections);
    return patch::ApplyPatch("patch1.2.10.zr", kVersion, values);
  }
};

TEST_F(ApplyPatchTest, AddCreatesDirectoriesAndExactContent) {
  // The length is given so the embedded zero byte stays in the data.
  const std::string data("tool\0bytes", 10);
  ASSERT_TRUE(Apply({{SectionTag::kAddf, 0, "bin/new/tool.dll", data}}));
  EXPECT_TRUE(os::IsDirectory(dir_ / "bin"));
  EXPECT_TRUE(os::IsDirectory(dir_ / "bin/new"));
  EXPECT_EQ(dir_.Read("bin/new/tool.dll"), data);
  // The add produces exactly one status line, with the name as written in the archive.
  EXPECT_EQ(status_, std::vector<std::string>{"解压 bin/new/tool.dll"});
}

TEST_F(ApplyPatchTest, AddReplacesLongerFileAndWritesReadOnlyFile) {
  dir_.Write("a.txt", std::string(50, 'o'));
  // A read-only, 50-byte target must still be written and end at exactly 3 bytes, so no tail of
  // the old content survives.
  ASSERT_EQ(::chmod((dir_ / "a.txt").c_str(), 0444), 0);
  ASSERT_TRUE(Apply({{SectionTag::kAddf, 0, "a.txt", "new"}}));
  EXPECT_EQ(dir_.Read("a.txt"), "new");
}

TEST_F(ApplyPatchTest, ModifyWritesOnlyTheRecordsBytes) {
  std::string old(100, '\0');
  for (int i = 0; i < 100; ++i)
    old[i] = static_cast<char>('A' + i % 26);
  dir_.Write("data.bin", old);
  std::string records;
  patch::AppendChangeRecord(records, 10, "xyz");
  patch::AppendChangeRecord(records, 5, "pq");
  ASSERT_TRUE(Apply({{SectionTag::kModi, 100, "data.bin", records}}));
  std::string expected = old;
  expected.replace(10, 3, "xyz");
  // The second record's offset counts from where the first ended: 10 + 3 + 5 = 18.
  expected.replace(18, 2, "pq");
  EXPECT_EQ(dir_.Read("data.bin"), expected);
}

TEST_F(ApplyPatchTest, ModifyNewLengthTruncatesOrExtends) {
  // Each case starts from "0123456789" with X written at 1. Length 4 cuts it to "0X23", 10 keeps
  // the size, and 13 appends three zero bytes.
  const struct {
    std::uint32_t newLength;
    std::string expected;
  } cases[] = {
      {4, "0X23"},
      {10, "0X23456789"},
      {13, std::string("0X23456789\0\0\0", 13)},
  };
  for (const auto& c : cases) {
    dir_.Write("f.bin", "0123456789");
    std::string records;
    patch::AppendChangeRecord(records, 1, "X");
    ASSERT_TRUE(Apply({{SectionTag::kModi, c.newLength, "f.bin", records}})) << c.newLength;
    EXPECT_EQ(dir_.Read("f.bin"), c.expected) << c.newLength;
  }
}

TEST_F(ApplyPatchTest, NamesMatchExistingFilesIgnoringCase) {
  dir_.Write("shape.wdf", "aaaa");
  dir_.Write("common/item.wdf", "bbbb");
  std::string records;
  patch::AppendChangeRecord(records, 0, "S");
  patch::ApplyValues values = Newer();
  // shape.wdf is a set-0 package, so it needs an older classic version and clientType bit 0.
  // common/item.wdf is a common package, ruled only by versions.
  values.classicRes = kVersion - 1;
  values.clientType = 1;
  ASSERT_TRUE(Apply({{SectionTag::kModi, 4, "Shape.wdf", records},
                     {SectionTag::kAddf, 0, "Common/Item.wdf", "CI"}},
                    values));
  EXPECT_EQ(dir_.Read("shape.wdf"), "Saaa");
  EXPECT_EQ(dir_.Read("common/item.wdf"), "CI");
  // No differently cased twin of either name appears: both writes went to the existing lower-case
  // files.
  EXPECT_FALSE(os::PathExists(dir_ / "Shape.wdf"));
  EXPECT_FALSE(os::PathExists(dir_ / "Common"));
}

TEST_F(ApplyPatchTest, SkipRulesDecideWhichSectionsAreWritten) {
  patch::ApplyValues values;
  values.installed = kVersion;  // P = V
  // With V equal to the archive and R = 0, common/item.wdf is skipped, while bin/zl.dll is a plain
  // file and is applied.
  values.requestedSub = 0;
  values.classicRes = kVersion - 1;
  values.vmRes = kVersion - 1;
  // Both sets are older, so the mask is 3, but clientType 1 lets only set 0 through: shape.wdf is
  // written and vmres/scene.wdf is skipped.
  values.clientType = 1;
  ASSERT_TRUE(Apply({{SectionTag::kAddf, 0, "common/item.wdf", "c"},
                     {SectionTag::kAddf, 0, "bin/zl.dll", "p"},
                     {SectionTag::kAddf, 0, "shape.wdf", "r0"},
                     {SectionTag::kAddf, 0, "vmres/scene.wdf", "r1"}},
                    values));
  EXPECT_FALSE(os::PathExists(dir_ / "common/item.wdf"));
  EXPECT_EQ(dir_.Read("bin/zl.dll"), "p");
  EXPECT_EQ(dir_.Read("shape.wdf"), "r0");
  EXPECT_FALSE(os::PathExists(dir_ / "vmres/scene.wdf"));

  values.installed = kVersion + 1;  // P < V: only resource packages may still apply
  ASSERT_TRUE(Apply({{SectionTag::kAddf, 0, "bin/zl.dll", "newer"}}, values));
  EXPECT_EQ(dir_.Read("bin/zl.dll"), "p");
}

TEST_F(ApplyPatchTest, DeleteListWithCrLfDeletesListedNames) {
  dir_.Write("old/a.dll", "a");
  dir_.Write("b.txt", "b");
  dir_.Write("keep.txt", "k");
  // The blank and space-only lines trim to empty and are dropped. The listed "B.TXT" still removes
  // b.txt, and the status line shows the name as listed.
  ASSERT_TRUE(Apply({{SectionTag::kAddf, 0, "del_list.txt", "old/a.dll\r\n\r\n   \r\nB.TXT\r\n"}}));
  EXPECT_FALSE(os::PathExists(dir_ / "old/a.dll"));
  EXPECT_FALSE(os::PathExists(dir_ / "b.txt"));
  EXPECT_EQ(dir_.Read("keep.txt"), "k");
  EXPECT_THAT(Log(), HasSubstr("删除 old/a.dll 成功"));
  EXPECT_THAT(status_, ::testing::Contains("正在删除 B.TXT"));
}

TEST_F(ApplyPatchTest, MissingDeleteTargetIsOnlyLogged) {
  ASSERT_TRUE(Apply({{SectionTag::kAddf, 0, "del_list.txt", "gone.txt\r\n"},
                     {SectionTag::kAddf, 0, "x.txt", "x"}}));
  // Code 2 is the ENOENT value a missing file gives here. The failure does not stop the archive,
  // so x.txt is still written.
  EXPECT_THAT(Log(), HasSubstr("删除 gone.txt 失败，错误代码为2"));
  EXPECT_EQ(dir_.Read("x.txt"), "x");
}

TEST_F(ApplyPatchTest, MoveReplacesAnExistingTarget) {
  dir_.Write("data/old.wdf", "new bytes");
  dir_.Write("backup/data/old.wdf", "stale");
  // The source's relative path is kept under the destination, so the target is
  // backup/data/old.wdf. Its stale copy is deleted before the retried move.
  ASSERT_TRUE(Apply({{SectionTag::kAddf, 0, "move_list.txt", "data/old.wdf >> backup\r\n"}}));
  EXPECT_FALSE(os::PathExists(dir_ / "data/old.wdf"));
  EXPECT_EQ(dir_.Read("backup/data/old.wdf"), "new bytes");
  EXPECT_THAT(Log(), HasSubstr("移动文件成功：data/old.wdf >> backup"));
}

TEST_F(ApplyPatchTest, MoveToAnEmptyDestinationKeepsTheFile) {
  dir_.Write("a.txt", "only copy");
  // Source and target coincide here, so the file must come through untouched.
  ASSERT_TRUE(Apply({{SectionTag::kAddf, 0, "move_list.txt", "a.txt >> \r\n"}}));
  EXPECT_EQ(dir_.Read("a.txt"), "only copy");
}

TEST_F(ApplyPatchTest, MissingMoveSourceFailsAndStopsTheMoves) {
  dir_.Write("b.txt", "b");
  EXPECT_FALSE(
      Apply({{SectionTag::kAddf, 0, "move_list.txt", "missing.txt >> dest\r\nb.txt >> dest\r\n"}}));
  EXPECT_THAT(Log(), HasSubstr("移动文件失败：missing.txt >> dest，错误代码为"));
  // The first failed move ends the list, so b.txt, listed after it, is never moved.
  EXPECT_EQ(dir_.Read("b.txt"), "b");
  EXPECT_FALSE(os::PathExists(dir_ / "dest/b.txt"));
}

TEST_F(ApplyPatchTest, ListsRunAfterAllSectionsAndALaterListReplacesAnEarlierOne) {
  ASSERT_TRUE(Apply({{SectionTag::kAddf, 0, "del_list.txt", "first.txt\n"},
                     {SectionTag::kAddf, 0, "DEL_LIST.TXT", "made.txt\n"},
                     {SectionTag::kAddf, 0, "first.txt", "1"},
                     {SectionTag::kAddf, 0, "made.txt", "2"}}));
  // DEL_LIST.TXT replaces del_list.txt, and lists run after every section: made.txt is written and
  // then deleted, while first.txt survives.
  EXPECT_EQ(dir_.Read("first.txt"), "1");
  EXPECT_FALSE(os::PathExists(dir_ / "made.txt"));
}

TEST_F(ApplyPatchTest, HostileNamesAreRefusedAndNothingOutsideIsTouched) {
  // The client directory moves one level down so that dir_ itself can hold victim.txt as a file
  // outside the client.
  app::clientDir = dir_ / "client/";
  os::CreateDirectories(app::clientDir);
  app::downloadDir = app::clientDir + "download/";
  os::CreateDirectories(app::downloadDir);
  dir_.Write("victim.txt", "outside");
  const std::string hostile[] = {
      "../x", "/tmp/zp_apply_hostile_x", "C:\\x", "a/../../x", "..\\x", "../victim.txt"};
  for (const auto& name : hostile) {
    // Each name is tried both as an add and as a modify, and either must fail the archive.
    dir_.Write("client/download/p.zr", Archive({{SectionTag::kAddf, 0, name, "evil"}}));
    EXPECT_FALSE(patch::ApplyPatch("p.zr", kVersion, Newer())) << name;
    std::string records;
    patch::AppendChangeRecord(records, 0, "evil");
    dir_.Write("client/download/p.zr", Archive({{SectionTag::kModi, 4, name, records}}));
    EXPECT_FALSE(patch::ApplyPatch("p.zr", kVersion, Newer())) << name;
  }
  const std::string lists[][2] = {
      {"del_list.txt", "../victim.txt\r\n"},
      {"move_list.txt", "../victim.txt >> in\r\n"},
      {"move_list.txt", "inside.txt >> ../out\r\n"},
      {"move_list.txt", "inside.txt >> /tmp\r\n"},
  };
  for (const auto& list : lists) {
    // inside.txt is rewritten before each list, so a move that wrongly ran would show as a changed
    // or missing file.
    dir_.Write("client/inside.txt", "in");
    dir_.Write("client/download/p.zr", Archive({{SectionTag::kAddf, 0, list[0], list[1]}}));
    EXPECT_FALSE(patch::ApplyPatch("p.zr", kVersion, Newer())) << list[1];
    EXPECT_EQ(dir_.Read("client/inside.txt"), "in") << list[1];
  }
  EXPECT_EQ(dir_.Read("victim.txt"), "outside");
  EXPECT_FALSE(os::PathExists(dir_ / "x"));
  EXPECT_FALSE(os::PathExists(dir_ / "out"));
  // Absolute names are checked at their absolute paths, since a write there would land outside
  // dir_ altogether.
  EXPECT_FALSE(os::PathExists("/tmp/zp_apply_hostile_x"));
  EXPECT_FALSE(os::PathExists("/tmp/inside.txt"));
  EXPECT_THAT(Log(), HasSubstr("拒绝写入客户端目录之外的文件"));
  EXPECT_THAT(Log(), HasSubstr("拒绝删除客户端目录之外的文件：../victim.txt"));
  EXPECT_THAT(Log(), HasSubstr("拒绝移动客户端目录之外的文件：inside.txt >> ../out"));
}

TEST_F(ApplyPatchTest, MakeDirectoriesCreatesTheParentsBelowTheBaseOnly) {
  // With mixed separators, base/a/b is created but c.txt is not. "top.txt" needs no directory and
  // returns true.
  EXPECT_TRUE(patch::MakeDirectories(dir_ / "base", "a\\b/c.txt"));
  EXPECT_TRUE(os::IsDirectory(dir_ / "base/a/b"));
  EXPECT_FALSE(os::PathExists(dir_ / "base/a/b/c.txt"));
  EXPECT_TRUE(patch::MakeDirectories(dir_ / "base", "top.txt"));
  EXPECT_FALSE(patch::MakeDirectories(dir_ / "base", "../../escape/x.txt"));
  EXPECT_FALSE(os::PathExists(dir_ / "escape"));
  EXPECT_FALSE(os::PathExists(dir_ / "../escape"));
}

TEST_F(ApplyPatchTest, ModifyOfMissingFileAsksAndCancelFailsTheArchive) {
  std::string records;
  patch::AppendChangeRecord(records, 0, "x");
  EXPECT_FALSE(Apply(
      {{SectionTag::kModi, 1, "missing.dat", records}, {SectionTag::kAddf, 0, "after.txt", "a"}}));
  // The default prompter has no scripted answers, so the Retry/Cancel question gets Cancel and the
  // archive fails with a second, general error.
  const auto questions = prompter_->Questions();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0].text,
            "打开要更新的文件[" + app::clientDir +
                "missing.dat]失败!\n"
                "更新时，请确保游戏客户端没有运行。\n若还有问题，请进行客户端修复工具ZpRepair.exe："
                "\n可以通过登录界面上的“其他工具”进入。\n");
  EXPECT_EQ(questions[0].caption, "错误");
  EXPECT_EQ(questions[0].type, app::MB_RETRYCANCEL);
  EXPECT_EQ(questions[1].text, "更新中发生错误!");
  EXPECT_EQ(questions[1].type, app::MB_OK);
  // after.txt follows the failing section, so the cancelled archive never reaches it.
  EXPECT_FALSE(os::PathExists(dir_ / "after.txt"));
}

TEST_F(ApplyPatchTest, MicroVersionModeSkipsAModifyOfAMissingFileSilently) {
  std::string records;
  patch::AppendChangeRecord(records, 0, "x");
  patch::ApplyValues values = Newer();
  values.microVersionMode = true;
  EXPECT_TRUE(Apply(
      {{SectionTag::kModi, 1, "missing.dat", records}, {SectionTag::kAddf, 0, "after.txt", "a"}},
      values));
  EXPECT_TRUE(prompter_->Questions().empty());
  // Micro-version mode neither asks nor creates the missing file, and the later section still
  // runs.
  EXPECT_FALSE(os::PathExists(dir_ / "missing.dat"));
  EXPECT_EQ(dir_.Read("after.txt"), "a");
}

// Releases a held file when the question comes, as a user who closes the client and retries.
class ReleasingPrompter : public app::Prompter {
 public:
  explicit ReleasingPrompter(patch::UpdateFile& held) : held_(held) {}
  int Ask(const std::string& text, const std::string&, unsigned) override {
    texts.push_back(text);
    // Closing the held file before answering Retry lets the retried open succeed.
    held_.Close();
    return app::IDRETRY;
  }
  std::vector<std::string> texts;

 private:
  patch::UpdateFile& held_;
};

TEST_F(ApplyPatchTest, HeldAddTargetIsRetriedAfterTheUserClosesTheClient) {
  dir_.Write("zl.exe", "old");
  patch::UpdateFile held;
  ASSERT_TRUE(held.Open(dir_ / "zl.exe", patch::UpdateFile::Mode::kExisting));
  ReleasingPrompter prompter(held);
  app::SetPrompter(&prompter);
  ASSERT_TRUE(Apply({{SectionTag::kAddf, 0, "zl.exe", "new"}}));
  ASSERT_EQ(prompter.texts.size(), 1u);
  EXPECT_THAT(prompter.texts[0], HasSubstr("增添文件[" + app::clientDir + "zl.exe]失败!"));
  EXPECT_EQ(dir_.Read("zl.exe"), "new");
}

TEST_F(ApplyPatchTest, HeldAddTargetCancelledShowsFailureCode23AndKeepsTheFile) {
  dir_.Write("zl.exe", "old");
  patch::UpdateFile held;
  ASSERT_TRUE(held.Open(dir_ / "zl.exe", patch::UpdateFile::Mode::kExisting));
  // The test answers Retry once while the file is still held, then Cancel. The locked-file
  // question repeats, then the failure with code 23 and the general error follow.
  Answer({app::IDRETRY, app::IDCANCEL});
  EXPECT_FALSE(Apply({{SectionTag::kAddf, 0, "zl.exe", "new"}}));
  const auto texts = QuestionTexts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_EQ(texts[2], app::FormatUpdateFailure("打开文件" + app::clientDir + "zl.exe失败", 23));
  EXPECT_EQ(texts[3], "更新中发生错误!");
  EXPECT_EQ(dir_.Read("zl.exe"), "old");
}

TEST_F(ApplyPatchTest, ArchiveFailuresAreShownAndStopTheArchive) {
  EXPECT_FALSE(patch::ApplyPatch("absent.zr", kVersion, Newer()));
  // An unknown tag value makes the archive invalid.
  WriteArchive("bad_tag.zr", {{static_cast<SectionTag>(0x41414141), 0, "a.txt", "a"}});
  EXPECT_FALSE(patch::ApplyPatch("bad_tag.zr", kVersion, Newer()));
  // A body cut inside a section's data: the lists already read do not run.
  const std::string body = Body({{SectionTag::kAddf, 0, "del_list.txt", "keep.txt\n"},
                                 {SectionTag::kAddf, 0, "cut.txt", "0123456789"}});
  dir_.Write("keep.txt", "k");
  // Cutting 3 bytes ends the body inside cut.txt's 10 data bytes, after del_list.txt was fully
  // read.
  dir_.Write("download/cut.zr", ArchiveOfBody(body.substr(0, body.size() - 3)));
  EXPECT_FALSE(patch::ApplyPatch("cut.zr", kVersion, Newer()));
  EXPECT_EQ(dir_.Read("keep.txt"), "k");

  const auto questions = prompter_->Questions();
  // There are four questions: one for the absent file, two for the bad tag (its message and the
  // general error), and one for the cut body.
  ASSERT_EQ(questions.size(), 4u);
  EXPECT_EQ(questions[0].text, "打开更新数据文件[absent.zr]失败!\n请确认更新时游戏不在运行。");
  EXPECT_EQ(questions[0].type, app::MB_ICONERROR);
  EXPECT_EQ(questions[1].text, "bad_tag.zr含有不合法的数据节!");
  EXPECT_EQ(questions[1].type, app::MB_ICONERROR);
  EXPECT_EQ(questions[2].text, "更新中发生错误!");
  EXPECT_EQ(questions[3].text, "读取UpdateSec Data出错");
  EXPECT_EQ(questions[3].type, app::MB_OK);
}

// A plain package: header, one entry's 16 data bytes at 12, the index at 28.
std::string PackageBytes(std::uint32_t reserved) {
  std::string bytes = "PFDW";
  auto u32 = [&bytes](std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<char>(v >> (8 * i)));
  };
  // Values are written little-endian, byte i holding bits 8i to 8i+7, and the whole package is 44
  // bytes.
  u32(1);
  u32(28);
  bytes += "ABCDEFGHIJKLMNOP";
  u32(0x1234);
  u32(12);
  u32(16);
  u32(reserved);
  return bytes;
}

TEST_F(ApplyPatchTest, MicroVersionGuardZeroesMarkedEntries) {
  // Only micro mode together with an all-ones reserved field makes the first 8 data bytes zero.
  // The change at 20 survives either way.
  const struct {
    bool micro;
    std::uint32_t reserved;
    std::string data;
  } cases[] = {
      {true, 0xFFFFFFFFu, std::string(8, '\0') + "XJKLMNOP"},
      {true, 0, "ABCDEFGHXJKLMNOP"},
      {false, 0xFFFFFFFFu, "ABCDEFGHXJKLMNOP"},
  };
  for (const auto& c : cases) {
    const std::string package = PackageBytes(c.reserved);
    dir_.Write("item.npk", package);
    std::string records;
    // Offset 20 lies 8 bytes into the entry's data at 12, so the unguarded result is "ABCDEFGH"
    // followed by X in place of I.
    patch::AppendChangeRecord(records, 20, "X");
    patch::ApplyValues values = Newer();
    values.microVersionMode = c.micro;
    // item.npk is a set-0 package, so it needs an older classic version and clientType bit 0 to be
    // applied at all.
    values.classicRes = kVersion - 1;
    values.clientType = 1;
    ASSERT_TRUE(Apply(
        {{SectionTag::kModi, static_cast<std::uint32_t>(package.size()), "item.npk", records}},
        values));
    EXPECT_EQ(dir_.Read("item.npk").substr(12, 16), c.data) << c.micro << " " << c.reserved;
  }
}

}  // namespace
}  // namespace patch_testing
