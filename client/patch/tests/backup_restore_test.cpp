/*
 * Tests the patcher's backup-and-restore path against a temporary client directory. The check-info
 * list records each backed-up file's size. The backup is taken before a sub-version archive is
 * applied, and the restore puts those old bytes back only after every recorded size matches. The
 * fixture starts each test with three known old files. CountWaits replaces the patch sleep
 * function with a counter, so held-file retries run instantly and can release files at a chosen
 * wait. MoveFileSet and RemoveDirectoryTree are also tested directly.
 */
#include "patch/backup_restore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "patch/apply_patch.h"
#include "patch/check_info_list.h"
#include "patch/tests/apply_fixtures.h"
#include "patch/update_file.h"

namespace patch_testing {
namespace {

using patch::CheckInfoEntry;
using patch::SectionTag;
using ::testing::HasSubstr;
using namespace std::string_literals;

// Only lines of exactly two space-separated fields are kept: "a b 12", "nospace" and the blank
// line are dropped. A bare LF also ends a line, "-3" keeps its sign, and "odd 7x" keeps its
// leading 7.
TEST(CheckInfoTest, ParsesLinesOfExactlyTwoFields) {
  const auto entries = patch::ParseCheckInfo(
      "bin/zl.dll 1048576\r\na b 12\r\nnospace\r\n\r\nzp.exe 5\nneg -3\r\nodd 7x\r\n");
  EXPECT_EQ(entries, (std::vector<CheckInfoEntry>{
                         {"bin/zl.dll", 1048576}, {"zp.exe", 5}, {"neg", -3}, {"odd", 7}}));
  EXPECT_TRUE(patch::ParseCheckInfo("").empty());
}

// Each entry becomes "name size\r\n", and parsing that text gives the same entries back.
TEST(CheckInfoTest, BuildsCrLfLinesThatReadBack) {
  const std::vector<CheckInfoEntry> entries = {{"a.txt", 5}, {"bin/zl.dll", 0}};
  EXPECT_EQ(patch::BuildCheckInfo(entries), "a.txt 5\r\nbin/zl.dll 0\r\n");
  EXPECT_EQ(patch::ParseCheckInfo(patch::BuildCheckInfo(entries)), entries);
}

TEST(CheckInfoTest, VerifyMeasuresTheBackupAndFindsTheLauncher) {
  testing_support::TempDir dir;
  dir.Write("bak/zp.exe", "12345");
  dir.Write("bak/bin/a.dll", "ab");
  {
    // The writer lives in its own block, so it is destroyed before the list file is read back
    // below.
    patch::CheckInfoList list(dir / "bak/checkinfo.lst", dir / "bak",
                              patch::CheckInfoList::Mode::kWriting);
    // Sizes are measured under the backup directory: zp.exe holds 5 bytes and bin/a.dll 2. A
    // missing file returns false and adds no line.
    EXPECT_TRUE(list.AddFile("zp.exe"));
    EXPECT_TRUE(list.AddFile("bin/a.dll"));
    EXPECT_FALSE(list.AddFile("missing.dll"));
  }
  EXPECT_EQ(dir.Read("bak/checkinfo.lst"), "zp.exe 5\r\nbin/a.dll 2\r\n");
  const patch::CheckInfoList list(dir / "bak/checkinfo.lst", dir / "bak",
                                  patch::CheckInfoList::Mode::kReading);
  // Verify compares each listed size with the file now on disk, so it fails once a.dll grows from
  // 2 to 3 bytes. ContainsLauncher is true because zp.exe is listed.
  EXPECT_TRUE(list.Verify());
  EXPECT_TRUE(list.ContainsLauncher());
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"zp.exe", "bin/a.dll"}));
  dir.Write("bak/bin/a.dll", "abc");
  EXPECT_FALSE(list.Verify());
  // A list file that does not exist reads as empty, and an empty list neither verifies nor
  // contains the launcher.
  const patch::CheckInfoList empty(dir / "none.lst", dir / "bak",
                                   patch::CheckInfoList::Mode::kReading);
  EXPECT_FALSE(empty.Verify());
  EXPECT_FALSE(empty.ContainsLauncher());
}

// Sub-version 3 of kVersion; its archive name is "patch1.2.10.zr.3".
constexpr patch::SubVersionPatch kSub{kVersion, 3};

// Adds three old client files on top of the apply fixture and shares the archive, old-file check
// and wait-counting helpers with the tests below.
class BackupRestoreTest : public ApplyTest {
 protected:
  // The sizes of these files (5, 7 and 9 bytes) are what a backup list records for them.
  void SetUp() override {
    ApplyTest::SetUp();
    dir_.Write("a.txt", "old A");
    dir_.Write("bin/zl.dll", "old dll");
    dir_.Write("shape.wdf", "old shape");
  }
  // The sub-version archive: a change, a replacement, a case-different name, an added file.
  void WriteSubArchive() {
    std::string records;
    // Writes "NEW" at offset 0. With the MODI length of 7, "old A" becomes "NEW A" followed by two
    // zero bytes.
    patch::AppendChangeRecord(records, 0, "NEW");
    WriteArchive(patch::PatchFileName(kSub), {{SectionTag::kModi, 7, "a.txt", records},
                                              {SectionTag::kAddf, 0, "bin/zl.dll", "new dll"},
                                              {SectionTag::kAddf, 0, "Shape.wdf", "new"},
                                              {SectionTag::kAddf, 0, "added.txt", "added"},
                                              {SectionTag::kAddf, 0, "del_list.txt", ""}});
  }
  void ExpectOldFiles() {
    EXPECT_EQ(dir_.Read("a.txt"), "old A");
    EXPECT_EQ(dir_.Read("bin/zl.dll"), "old dll");
    EXPECT_EQ(dir_.Read("shape.wdf"), "old shape");
  }
  // Counts the restore's waits; `onWait` acts at a wait (1-based).
  void CountWaits(std::function<void(int)> onWait = {}) {
    // The replacement never sleeps, so ten waits cost no time. waits_ is incremented before onWait
    // runs, so the first call receives 1.
    patch::SetSleepFunction([this, onWait](std::chrono::milliseconds) {
      ++waits_;
      if (onWait) onWait(waits_);
    });
  }
  int waits_ = 0;
};

TEST_F(BackupRestoreTest, FileNamesFollowTheVersionParts) {
  // 0x0102000A splits into the top byte 1, the next byte 2 and the low 16 bits 0x000A = 10.
  // 0x0A0B1234 gives 10, 11 and 0x1234 = 4660. Sub-version 0 adds no suffix.
  EXPECT_EQ(patch::PatchFileName({0x0102000A, 3}), "patch1.2.10.zr.3");
  EXPECT_EQ(patch::PatchFileName({0x0A0B1234, 0}), "patch10.11.4660.zr");
}

TEST_F(BackupRestoreTest, BackupApplyRestoreGivesTheOldBytesBack) {
  WriteSubArchive();
  std::vector<std::string> names;
  ASSERT_TRUE(patch::ListPatchFiles(kSub, names));
  // Names come in archive order, and del_list.txt is left out.
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "bin/zl.dll", "Shape.wdf", "added.txt"}));

  // A leftover file in data/ must be gone once a new backup is taken.
  dir_.Write("data/stale.txt", "from an older backup");
  ASSERT_TRUE(patch::BackupForSubVersion(kSub));
  // Only files already on disk are listed, so added.txt is absent. Shape.wdf keeps the archive's
  // spelling but records the 9-byte size of shape.wdf.
  EXPECT_EQ(dir_.Read("data/checkinfo.lst"), "a.txt 5\r\nbin/zl.dll 7\r\nShape.wdf 9\r\n");
  EXPECT_FALSE(os::PathExists(dir_ / "data/stale.txt"));

  patch::ApplyValues values;
  values.installed = kVersion - 1;
  values.classicRes = kVersion - 1;
  values.clientType = 1;
  ASSERT_TRUE(patch::ApplyPatch(patch::PatchFileName(kSub), kVersion, values));
  // "NEW" covers the first three bytes, then setting the length to 7 appends two zeros.
  EXPECT_EQ(dir_.Read("a.txt"), "NEW A\0\0"s);
  // The ADDF for Shape.wdf wrote into the existing lower-case file.
  EXPECT_EQ(dir_.Read("shape.wdf"), "new");

  // Set beforehand, so the test can see the restore clear it when the backup holds no launcher.
  app::relaunchAfterUpdate = true;
  ASSERT_TRUE(patch::RestoreBackup());
  ExpectOldFiles();
  EXPECT_FALSE(os::PathExists(dir_ / "Shape.wdf"));  // the disk's spelling is kept
  EXPECT_EQ(dir_.Read("added.txt"), "added");        // not in the backup
  // A successful restore removes both the backup directory and the temp directory.
  EXPECT_FALSE(os::PathExists(dir_ / "data"));
  EXPECT_FALSE(os::PathExists(dir_ / "temp"));
  EXPECT_FALSE(app::relaunchAfterUpdate);
}

TEST_F(BackupRestoreTest, BackupFailuresAreLogged) {
  // Sub-version 0 does not match kSub, so the backup is refused and the mismatch is logged.
  EXPECT_FALSE(patch::BackupForSubVersion({kVersion, 0}));
  EXPECT_THAT(Log(), HasSubstr("子版本不匹配"));
  dir_.Write("data/checkinfo.lst", "a.txt 5\r\n");
  // Without an archive there is no file list, and the earlier check-info list is left as it was.
  EXPECT_FALSE(patch::BackupForSubVersion(kSub));  // no archive
  EXPECT_THAT(Log(), HasSubstr("获取备份文件列表失败"));
  EXPECT_EQ(dir_.Read("data/checkinfo.lst"), "a.txt 5\r\n");  // the old backup stays

  WriteArchive(patch::PatchFileName(kSub), {{SectionTag::kAddf, 0, "a.txt", "x"},
                                            {SectionTag::kAddf, 0, "../outside.txt", "x"}});
  // The outside file exists, so the refusal below comes from the path alone. No data directory is
  // left behind.
  dir_.Write("../outside.txt", "");
  EXPECT_FALSE(patch::BackupForSubVersion(kSub));
  EXPECT_FALSE(os::PathExists(dir_ / "data"));
  EXPECT_THAT(Log(), HasSubstr("拒绝备份客户端目录之外的文件：../outside.txt"));
}

// An archive that only adds files yields an empty list, which never verifies, so the restore
// fails.
TEST_F(BackupRestoreTest, ArchiveThatOnlyAddsBacksUpNothingAndCannotBeRestored) {
  WriteArchive(patch::PatchFileName(kSub), {{SectionTag::kAddf, 0, "new.txt", "n"}});
  ASSERT_TRUE(patch::BackupForSubVersion(kSub));
  EXPECT_EQ(dir_.Read("data/checkinfo.lst"), "");
  EXPECT_FALSE(patch::RestoreBackup());
  EXPECT_THAT(Log(), HasSubstr("验证表不匹配"));
}

// The 8 recorded for a.txt matches "backup A", but 99 for bin/zl.dll does not match its 3 bytes.
// The whole restore is refused before any live file, backup file or temp directory changes.
TEST_F(BackupRestoreTest, SizeMismatchRefusesBeforeTouchingAnything) {
  dir_.Write("data/a.txt", "backup A");
  dir_.Write("data/bin/zl.dll", "dll");
  dir_.Write("data/checkinfo.lst", "a.txt 8\r\nbin/zl.dll 99\r\n");
  EXPECT_FALSE(patch::RestoreBackup());
  EXPECT_THAT(Log(), HasSubstr("验证表不匹配"));
  ExpectOldFiles();
  EXPECT_EQ(dir_.Read("data/a.txt"), "backup A");
  EXPECT_FALSE(os::PathExists(dir_ / "temp"));
}

// A backed-up zp.exe overwrites the newer launcher and sets relaunchAfterUpdate.
TEST_F(BackupRestoreTest, LauncherInTheBackupAsksForARelaunch) {
  dir_.Write("zp.exe", "new launcher");
  dir_.Write("data/zp.exe", "old");
  dir_.Write("data/checkinfo.lst", "zp.exe 3\r\n");
  ASSERT_TRUE(patch::RestoreBackup());
  EXPECT_TRUE(app::relaunchAfterUpdate);
  EXPECT_EQ(dir_.Read("zp.exe"), "old");
}

// A backup that verifies: 5 and 7 match "bak A" and "bak dll".
class HeldFilesTest : public BackupRestoreTest {
 protected:
  void SetUp() override {
    BackupRestoreTest::SetUp();
    dir_.Write("data/a.txt", "bak A");
    dir_.Write("data/bin/zl.dll", "bak dll");
    dir_.Write("data/checkinfo.lst", "a.txt 5\r\nbin/zl.dll 7\r\n");
  }
};

// While another handle holds bin/zl.dll, the restore waits exactly ten times, then fails. Nothing
// has moved: the live files are old and a.txt is still in data.
TEST_F(HeldFilesTest, AHeldFileMakesTheRestoreWaitTenTimesAndFail) {
  patch::UpdateFile held;
  ASSERT_TRUE(held.Open(dir_ / "bin/zl.dll", patch::UpdateFile::Mode::kExisting));
  CountWaits();
  EXPECT_FALSE(patch::RestoreBackup());
  EXPECT_EQ(waits_, 10);
  EXPECT_THAT(Log(), HasSubstr("bin/zl.dll无法获取写权限"));
  ExpectOldFiles();
  EXPECT_EQ(dir_.Read("data/a.txt"), "bak A");
}

TEST_F(HeldFilesTest, WaitsAreCountedOverTheWholeRestore) {
  auto heldA = std::make_unique<patch::UpdateFile>();
  patch::UpdateFile heldDll;
  ASSERT_TRUE(heldA->Open(dir_ / "a.txt", patch::UpdateFile::Mode::kExisting));
  ASSERT_TRUE(heldDll.Open(dir_ / "bin/zl.dll", patch::UpdateFile::Mode::kExisting));
  // a.txt is let go at the 6th wait, zl.dll at the 11th: more than ten in total.
  CountWaits([&](int wait) {
    if (wait == 6) heldA.reset();
    if (wait == 11) heldDll.Close();
  });
  // The count does not restart per file. a.txt's waits and zl.dll's add up, so the restore stops
  // at 10, before the 11th wait would free zl.dll.
  EXPECT_FALSE(patch::RestoreBackup());
  EXPECT_EQ(waits_, 10);
  EXPECT_THAT(Log(), HasSubstr("bin/zl.dll无法获取写权限"));
  ExpectOldFiles();
}

TEST_F(HeldFilesTest, FilesLetGoWithinTheWaitsAreRestored) {
  auto held = std::make_unique<patch::UpdateFile>();
  ASSERT_TRUE(held->Open(dir_ / "bin/zl.dll", patch::UpdateFile::Mode::kExisting));
  CountWaits([&](int wait) {
    // Released at the tenth and last wait, the file is still restored.
    if (wait == 10) held.reset();
  });
  ASSERT_TRUE(patch::RestoreBackup());
  EXPECT_EQ(dir_.Read("bin/zl.dll"), "bak dll");
  EXPECT_EQ(dir_.Read("a.txt"), "bak A");
}

TEST_F(HeldFilesTest, HalfFailedRestoreBringsTheParkedFilesBack) {
  // The backup of zl.dll disappears after it was verified: a.txt is moved in, zl.dll is not.
  patch::UpdateFile held;
  ASSERT_TRUE(held.Open(dir_ / "a.txt", patch::UpdateFile::Mode::kExisting));
  // Every wait frees a.txt and deletes zl.dll's backup, so verification has already passed when
  // the second move fails.
  CountWaits([&](int) {
    held.Close();
    os::DeleteFile(dir_ / "data/bin/zl.dll");
  });
  // The failed move undoes the finished one: live files keep their old bytes, the list stays, and
  // temp is removed.
  EXPECT_FALSE(patch::RestoreBackup());
  EXPECT_THAT(Log(), HasSubstr("还原备份文件失败"));
  ExpectOldFiles();
  EXPECT_EQ(dir_.Read("data/a.txt"), "bak A");  // rolled back into the backup
  EXPECT_TRUE(os::PathExists(dir_ / "data/checkinfo.lst"));
  EXPECT_FALSE(os::PathExists(dir_ / "temp"));
}

TEST_F(BackupRestoreTest, MoveFileSetRollsBackOnlyWhenAsked) {
  dir_.Write("from/one.txt", "1");
  dir_.Write("from/two.txt", "2");
  dir_.Write("to/two.txt", "occupied");
  const std::vector<std::string> names = {"one.txt", "two.txt"};
  // With rollback, one.txt returns to from once two.txt cannot replace the occupied target.
  // Without rollback, one.txt stays moved and the occupied file is untouched.
  EXPECT_FALSE(patch::MoveFileSet(dir_ / "from", dir_ / "to", names, true));
  EXPECT_EQ(dir_.Read("from/one.txt"), "1");
  EXPECT_FALSE(os::PathExists(dir_ / "to/one.txt"));
  EXPECT_FALSE(patch::MoveFileSet(dir_ / "from", dir_ / "to", names, false));
  EXPECT_EQ(dir_.Read("to/one.txt"), "1");
  EXPECT_EQ(dir_.Read("to/two.txt"), "occupied");
}

TEST_F(BackupRestoreTest, RemoveDirectoryTreeKeepsReadOnlyFilesAndNeverFollowsLinks) {
  dir_.Write("tree/a/b.txt", "b");
  dir_.Write("keep/outside.txt", "o");
  ASSERT_EQ(::symlink((dir_ / "keep").c_str(), (dir_ / "tree/link").c_str()), 0);
  // The link to keep/ is removed as a link, so keep/outside.txt survives.
  EXPECT_TRUE(patch::RemoveDirectoryTree(dir_ / "tree"));
  EXPECT_FALSE(os::PathExists(dir_ / "tree"));
  EXPECT_EQ(dir_.Read("keep/outside.txt"), "o");

  dir_.Write("ro/sub/locked.txt", "l");
  ASSERT_EQ(::chmod((dir_ / "ro/sub/locked.txt").c_str(), 0444), 0);
  // A read-only file inside the tree makes the removal report false, and that file stays.
  EXPECT_FALSE(patch::RemoveDirectoryTree(dir_ / "ro"));
  EXPECT_EQ(dir_.Read("ro/sub/locked.txt"), "l");
}

}  // namespace
}  // namespace patch_testing
