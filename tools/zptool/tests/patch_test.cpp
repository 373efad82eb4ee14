/*
 * Runs "patch make" and "patch list" end to end and checks a made archive against a model of how
 * it is applied. ApplyInMemory replays the sections on an in-memory copy of OLDDIR, applying each
 * section in turn and then the delete list, so that its result can be compared with NEWDIR as read
 * by Tree. The list tests pin the exact text: one "TAG name datalength newlength" line per
 * section, then "del" and "move" lines for the lists. The failure tests check that each error is
 * one "zptool: " line on stderr. They also check that a failed make leaves neither the archive nor
 * its ".part" file behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "base/test_support/temp_dir.h"
#include "os/encoding.h"
#include "patch/bz_update_helper.h"
#include "patch/patch_lists.h"
#include "patch/tests/archive_fixtures.h"
#include "zptool_runner.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing_support::TempDir;
using zptool_testing::RunZptool;

// Reads every regular file under root into a map. The keys are lower-cased relative paths, so
// trees that differ only in name case compare equal; if two names differ only in case, the file
// read last wins.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    // generic_string gives '/' separators on every platform, matching the keys built from section
    // names.
    std::string relative = fs::relative(e.path(), root).generic_string();
    std::string lower = relative;
    for (char& c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::ifstream in(e.path(), std::ios::binary);
    files[lower] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// Applies an archive to a copy of a tree in memory, the way the launcher will: sections in
// order, then the delete list. Returns the resulting tree keyed by lower-cased UTF-8 path.
std::map<std::string, std::string> ApplyInMemory(std::map<std::string, std::string> tree,
                                                 const std::string& archivePath,
                                                 std::uint32_t version, std::string& order) {
  // Open checks the archive header against the expected version, and ErrorText says why when it
  // does not match.
  patch::BzUpdateHelper helper;
  EXPECT_TRUE(helper.Open(version, "test", archivePath)) << helper.ErrorText();
  patch::DeleteList deletes;
  // ReadSection gives nothing both at the clean end and on a read error; AtEnd after the loop
  // tells the two apart.
  while (auto s = helper.ReadSection()) {
    order += std::string(s->name) + ";";
    // The delete list never becomes a file in the tree; its names are only acted on after every
    // section has been applied.
    if (patch::IsDeleteListName(s->name)) {
      patch::ParseDeleteList(*s, deletes);
      continue;
    }
    // Section names are stored as GBK; a name that does not convert fails the expectation and the
    // key is left empty.
    auto name = s->NameUtf8();
    EXPECT_TRUE(name.has_value());
    std::string key = *name;
    for (char& c : key)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s->tag == patch::SectionTag::kAddf) {
      tree[key] = std::string(s->data);
    } else {
      EXPECT_TRUE(tree.count(key)) << "MODI for a file that is not there: " << key;
      // Any tag other than ADDF is treated as MODI: its records are applied to the old bytes to
      // make newLength bytes.
      auto patched = patch_testing::ApplyRecords(tree[key], s->data, s->newLength);
      EXPECT_TRUE(patched.has_value()) << key;
      // value_or keeps the replay going after a failed patch, so later sections still report their
      // own failures.
      tree[key] = patched.value_or("");
    }
  }
  EXPECT_TRUE(helper.AtEnd()) << helper.ErrorText();
  for (const auto& d : deletes) {
    // Delete names are GBK too; an unconvertible one becomes "?" and then fails the erase check
    // below.
    std::string key = os::GbkToUtf8(d).value_or("?");
    for (char& c : key)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Each deleted name must remove exactly one entry, so it must name a file that is still in the
    // tree.
    EXPECT_EQ(tree.erase(key), 1u) << key;
  }
  return tree;
}

TEST(ZptoolPatch, MakeThenListAndApplyGivesTheNewTree) {
  TempDir dir;
  std::string big = patch_testing::NoisyBytes(20000);
  dir.Write("old/update.ini", "[Setting]\r\nVersion=1.2.9\r\n");
  dir.Write("old/same.txt", "unchanged");
  dir.Write("old/data/big.wdf", big);
  dir.Write("old/small.txt", "abcdef");
  dir.Write("old/gone.txt", "bye");
  // Data/Case.TXT and data/case.txt differ only in case and have the same bytes, so make emits no
  // section for them.
  dir.Write("old/Data/Case.TXT", "same content, other case");
  std::string bigChanged = big;
  bigChanged.replace(100, 4, "ABCD");
  bigChanged.replace(15000, 2, "xy");
  // The big file gets two small edits and is cut from 20000 to 19000 bytes, which is the one MODI
  // in the counts.
  bigChanged.resize(19000);
  dir.Write("new/update.ini", "[Setting]\r\nVersion=1.2.10\r\n");
  dir.Write("new/same.txt", "unchanged");
  dir.Write("new/data/big.wdf", bigChanged);
  dir.Write("new/small.txt", "abcxyz");
  dir.Write("new/bin/new/客户端.dll", "MZ new");
  dir.Write("new/data/case.txt", "same content, other case");

  const auto made = RunZptool(
      {"patch", "make", "--version", "1.2.10", dir / "old", dir / "new", dir / "patch1.2.10.zr"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(made.err, "");
  // The counts are 4 ADDF (the new dll, small.txt, del_list.txt, update.ini), 1 MODI (big.wdf) and
  // 1 deleted (gone.txt); small.txt changed but is sent whole as ADDF.
  EXPECT_THAT(made.out, MatchesRegex(".*patch1.2.10.zr: version 1.2.10, 4 ADDF, 1 MODI, "
                                     "1 deleted, [0-9]+ bytes\n"));
  EXPECT_FALSE(dir.Exists("patch1.2.10.zr.part"));

  const auto listed = RunZptool({"patch", "list", "--version", "1.2.10", dir / "patch1.2.10.zr"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  // Files come in sorted path order, then the delete list, then update.ini. The second number is
  // the section's new length: a file's own size, and 0 for a list. del_list.txt holds
  // "gone.txt\r\n", 8 + 2 = 10 bytes; update.ini is 9 + 2 + 14 + 2 = 27 bytes. The MODI carries 22
  // bytes of records to make 19000 bytes.
  EXPECT_EQ(listed.out,
            "ADDF bin/new/客户端.dll 6 6\n"
            "MODI data/big.wdf 22 19000\n"
            "ADDF small.txt 6 6\n"
            "ADDF del_list.txt 10 0\n"
            "ADDF update.ini 27 27\n"
            "del gone.txt\n");

  std::string order;
  // 1.2.10 packed as 0x0102000A: 1 in the top byte, 2 in the next, and 10 in the low 16 bits.
  const auto applied = ApplyInMemory(Tree(dir / "old"), dir / "patch1.2.10.zr", 0x0102000A, order);
  EXPECT_EQ(applied, Tree(dir / "new"));
  // update.ini must be the last section read.
  EXPECT_THAT(order, testing::EndsWith("update.ini;"));
}

TEST(ZptoolPatch, UpdateIniIsWrittenEvenWhenUnchanged) {
  TempDir dir;
  dir.Write("old/update.ini", "[Setting]\r\nVersion=2.0.0\r\n");
  dir.Write("new/update.ini", "[Setting]\r\nVersion=2.0.0\r\n");
  dir.Write("new/z.txt", "z");
  ASSERT_EQ(RunZptool({"patch", "make", "--magic", "ZB1X", "--version", "2.0.0", dir / "old",
                       dir / "new", dir / "p.zr"})
                .exitCode,
            0);
  // The first 8 bytes are the magic chosen by --magic, then 2.0.0 packed as 0x02000000 and stored
  // low byte first.
  EXPECT_EQ(dir.Read("p.zr").substr(0, 8), std::string("ZB1X\0\0\0\x02", 8));
  const auto listed = RunZptool({"patch", "list", "--version", "2.0.0", dir / "p.zr"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  // update.ini is written although it did not change, and there is no del_list.txt because nothing
  // was deleted.
  EXPECT_EQ(listed.out, "ADDF z.txt 1 1\nADDF update.ini 26 26\n");
}

TEST(ZptoolPatch, IdenticalTreesGiveAnEmptyArchive) {
  TempDir dir;
  dir.Write("old/a.txt", "a");
  dir.Write("new/a.txt", "a");
  ASSERT_EQ(
      RunZptool({"patch", "make", "--version", "1.0.0", dir / "old", dir / "new", dir / "p.zr"})
          .exitCode,
      0);
  const auto listed = RunZptool({"patch", "list", "--version", "1.0.0", dir / "p.zr"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  // With no update.ini in NEWDIR and nothing changed, the archive has no sections at all.
  EXPECT_EQ(listed.out, "");
}

TEST(ZptoolPatch, ListShowsOddTagsMoveListsAndRawBytes) {
  TempDir dir;
  patch::PatchArchiveWriter writer(0x01000000);
  // An unknown tag is printed as eight hex digits, and name bytes outside printable ASCII as
  // lower-case \xNN. "2 5" is the data length of "12", then the new length given here.
  writer.AddSection(static_cast<patch::SectionTag>(0x0000abcd), 5, "odd\x01name\xFF", "12");
  // The move list is 24 + 15 + 11 = 50 bytes; the line with no ">>" prints nothing, and move names
  // are printed as UTF-8.
  writer.AddSection(patch::SectionTag::kAddf, 0, "Move_List.txt",
                    "data/old.wdf >> backup\r\nno arrow here\r\n\xBF\xCD >> dir\r\n");
  writer.AddSection(patch::SectionTag::kAddf, 0, "del_list.txt", "first\r\n");
  // A second delete list replaces the first, as when the archive is applied.
  writer.AddSection(patch::SectionTag::kAddf, 0, "DEL_LIST.TXT", " second \r\n\r\n");
  writer.Finish();
  dir.Write("p.zr", writer.TakeOutput());
  const auto listed = RunZptool({"patch", "list", "--version", "1.0.0", dir / "p.zr"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  // The upper-case DEL_LIST.TXT still counts as a delete list. Its 12 bytes give a single "del
  // second", with the spaces trimmed and the blank line dropped. The del lines come after all
  // section lines, and the move lines come last.
  EXPECT_EQ(listed.out,
            "0000abcd odd\\x01name\\xff 2 5\n"
            "ADDF Move_List.txt 50 0\n"
            "ADDF del_list.txt 7 0\n"
            "ADDF DEL_LIST.TXT 12 0\n"
            "del second\n"
            "move data/old.wdf >> backup\n"
            "move 客 >> dir\n");
}

TEST(ZptoolPatch, ListFailures) {
  TempDir dir;
  const std::string good =
      patch_testing::Archive({{patch::SectionTag::kAddf, 0, "a.txt", "first"},
                              {patch::SectionTag::kAddf, 0, "b.txt", "second section"}});
  dir.Write("good.zr", good);
  // The body stops inside the second section's data.
  const std::string body = patch_testing::Body(
      {{patch::SectionTag::kAddf, 0, "a.txt", "first"}, {patch::SectionTag::kAddf, 0, "b", "xy"}});
  // One byte short of the full body, so list prints the sections it read ("a.txt" with 5 data
  // bytes) and then fails.
  dir.Write("cut.zr", patch_testing::ArchiveOfBody(body.substr(0, body.size() - 1)));
  // Only 4 bytes, too short to hold a whole header.
  dir.Write("short.zr", "DU1X");

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  // Messages name the archive by file name only, not by the full path passed in.
  const Case cases[] = {
      {"wrong version",
       {"--version", "1.2.9", dir / "good.zr"},
       "",
       "zptool: good.zr 版本号不正确! (the header says 1.2.10; list it with --version 1.2.10)\n"},
      {"cut archive",
       {"--version", "1.2.10", dir / "cut.zr"},
       "ADDF a.txt 5 0\n",
       "zptool: cut.zr: 读取UpdateSec Data出错 (the archive is damaged or cut short; fetch or "
       "build it again)\n"},
      {"short header",
       {"--version", "1.2.10", dir / "short.zr"},
       "",
       "zptool: 读取 short.zr 文件头信息失败\n"},
      {"missing file",
       {"--version", "1.2.10", dir / "none.zr"},
       "",
       "zptool: 打开更新数据文件[none.zr]失败! 请确认更新时游戏不在运行。\n"},
      {"no version",
       {dir / "good.zr"},
       "",
       "zptool: --version X.Y.Z is required (see zptool patch list --help)\n"},
      {"bad version",
       {"--version", "1.2", dir / "good.zr"},
       "",
       "zptool: '1.2' is not a version X.Y.Z (and not 0.0.0) (see zptool patch list --help)\n"},
      {"two archives",
       {"--version", "1.2.10", "a", "b"},
       "",
       "zptool: patch list needs one ARCHIVE (see zptool patch list --help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"patch", "list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = RunZptool(args);
    // Every case fails with exit 1, though the cut archive still writes to stdout first.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(ZptoolPatch, MakeFailures) {
  TempDir dir;
  dir.Write("old/a.txt", "a");
  dir.Write("new/a.txt", "b");
  // A.txt and a.txt differ only in case, which make refuses.
  dir.Write("clash/A.txt", "1");
  dir.Write("clash/a.txt", "2");
  // The list name is matched regardless of case: Del_List.txt clashes with del_list.txt.
  dir.Write("lists/Del_List.txt", "a.txt\r\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string errPart;
  };
  const Case cases[] = {
      {"no OLDDIR",
       {"--version", "1.0.0", dir / "nope", dir / "new", dir / "p.zr"},
       "nope is not a directory"},
      {"bad magic",
       {"--version", "1.0.0", "--magic", "XXXX", dir / "old", dir / "new", dir / "p.zr"},
       "--magic is DU1X or ZB1X, not 'XXXX'"},
      {"unknown option",
       {"--fast", "1", dir / "old", dir / "new", dir / "p.zr"},
       "unknown option --fast"},
      {"missing OUT", {"--version", "1.0.0", dir / "old", dir / "new"}, "needs OLDDIR NEWDIR OUT"},
      {"names differing only in case",
       {"--version", "1.0.0", dir / "old", dir / "clash", dir / "p.zr"},
       "differ only in case"},
      {"a file under a list's name",
       {"--version", "1.0.0", dir / "old", dir / "lists", dir / "p.zr"},
       "holds Del_List.txt, a name archives keep for their lists"},
      {"unwritable OUT",
       {"--version", "1.0.0", dir / "old", dir / "new", dir / "no/such/p.zr"},
       "cannot create"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"patch", "make"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = RunZptool(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, testing::StartsWith("zptool: "));
    EXPECT_THAT(r.err, HasSubstr(c.errPart));
    // One newline means the refusal is a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    // No refusal leaves an archive or a ".part" file behind.
    EXPECT_FALSE(dir.Exists("p.zr"));
    EXPECT_FALSE(dir.Exists("p.zr.part"));
  }
}

// Help works at each level, with either --help or -h, and goes to stdout with exit 0.
TEST(ZptoolPatch, HelpForEachSubcommand) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"patch", "--help"},
                                                                {"patch", "make", "--help"},
                                                                {"patch", "list", "-h"},
                                                                {"patch", "apply", "--help"}}) {
    const auto r = RunZptool(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.out, HasSubstr("usage: zptool patch"));
  }
  // A bare "patch" or an unknown subcommand is an error line with exit 1.
  const auto none = RunZptool({"patch"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "zptool: patch needs make, list or apply (see zptool patch --help)\n");
  const auto unknown = RunZptool({"patch", "merge"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.err, "zptool: unknown patch subcommand 'merge' (see zptool patch --help)\n");
}

}  // namespace
