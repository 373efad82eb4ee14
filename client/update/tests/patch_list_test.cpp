/*
 * Tests for update::ReadPatchList and update::ParsePatchList. A table of grammar cases gives
 * ReadPatchList a list text and an installed version. Each case checks the patches kept to fetch,
 * the newest record, the restart version and whether a restart cut dropped entries. A separate
 * test checks that directives override their defaults. The last test checks the global
 * app::relaunchAfterUpdate, which ParsePatchList sets only when a cut dropped entries and never
 * clears.
 */
#include "update/patch_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/constants.h"
#include "core/startup_state.h"

namespace {

using app::PackVersion;
using app::VersionText;

// Turns the kept patches into version text, so gtest can compare them with a case's expected
// strings and print a readable difference.
std::vector<std::string> Versions(const update::PatchListInfo& info) {
  std::vector<std::string> out;
  for (const auto& p : info.patches)
    out.push_back(VersionText(p.version));
  return out;
}

// One table row. The name also becomes the test's suffix through the lambda at the end of the
// instantiation. The optional results are compared as text, with an empty string standing for
// absent.
struct GrammarCase {
  const char* name;
  const char* installed;
  std::string list;
  std::vector<std::string> patches;
  const char* newest;   // "" for none
  const char* restart;  // "" for none
  bool cut;
};

// Names the case in test listings instead of dumping its bytes (which hold pointers).
void PrintTo(const GrammarCase& c, std::ostream* os) {
  *os << c.name;
}

// Four ascending records. With 1.2.3 installed the first one is not newer, so cases built on this
// list expect 1.2.4, 1.2.5 and 1.3.0 unless a restart cuts them.
const std::string kFour =
    "1.2.3 http://seed/a/patch1.2.3.zr\n1.2.4 http://seed/a/patch1.2.4.zr\n"
    "1.2.5 http://seed/a/patch1.2.5.zr\n1.3.0 http://seed/a/patch1.3.0.zr\n";

class PatchListGrammar : public ::testing::TestWithParam<GrammarCase> {};

// Each kept patch must leave subVersion at 0, because the list grammar has nothing that sets it.
TEST_P(PatchListGrammar, GivesThePatchesToFetch) {
  const GrammarCase& c = GetParam();
  const auto info = update::ReadPatchList(c.list, PackVersion(c.installed));
  EXPECT_EQ(Versions(info), c.patches);
  EXPECT_EQ(info.newestRecord ? VersionText(info.newestRecord->version) : "", c.newest);
  EXPECT_EQ(info.restartVersion ? VersionText(*info.restartVersion) : "", c.restart);
  EXPECT_EQ(info.cutAtRestart, c.cut);
  for (const auto& p : info.patches)
    EXPECT_EQ(p.subVersion, 0);
}

// Worked cases: with 1.2.3 installed, "#restart 1.2.4" keeps only 1.2.4 and drops two entries, so
// cut is true while newestRecord stays 1.3.0. A restart equal to the installed version is not
// recorded, and one equal to the newest is recorded but drops nothing, so cut stays false.
// newestRecord is the list's last record, not its highest, so UnsignedOrder expects 127.255.65535.
// A comment takes three tokens and an unknown directive two. A lone trailing token is ignored,
// "1.0.1rc" reads as 1.0.1, and "1.1" is skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchListGrammar,
    ::testing::Values(
        GrammarCase{
            "NewerThanInstalled", "1.2.3", kFour, {"1.2.4", "1.2.5", "1.3.0"}, "1.3.0", "", false},
        GrammarCase{
            "RestartCut", "1.2.3", kFour + "#restart 1.2.4\n", {"1.2.4"}, "1.3.0", "1.2.4", true},
        GrammarCase{"RestartNotAboveInstalledCutsNothing",
                    "1.2.3",
                    kFour + "#restart 1.2.3\n",
                    {"1.2.4", "1.2.5", "1.3.0"},
                    "1.3.0",
                    "",
                    false},
        GrammarCase{"LowestRestartWinsWherever",
                    "1.2.3",
                    "#restart 1.3.0\n" + kFour + "#restart 1.2.5\n",
                    {"1.2.4", "1.2.5"},
                    "1.3.0",
                    "1.2.5",
                    true},
        GrammarCase{"RestartAtTheNewestDropsNothing",
                    "1.2.3",
                    kFour + "#restart 1.3.0\n",
                    {"1.2.4", "1.2.5", "1.3.0"},
                    "1.3.0",
                    "1.3.0",
                    false},
        GrammarCase{"RestartThatIsNoVersionIsIgnored",
                    "1.2.3",
                    kFour + "#restart soon\n",
                    {"1.2.4", "1.2.5", "1.3.0"},
                    "1.3.0",
                    "",
                    false},
        GrammarCase{"UnsignedOrder",
                    "127.255.65535",
                    "127.0.1 a/p1 128.0.0 a/p2 200.1.1 a/p3 127.255.65535 a/p4",
                    {"128.0.0", "200.1.1"},
                    "127.255.65535",
                    "",
                    false},
        GrammarCase{"DescendingStaysDescending",
                    "1.0.0",
                    "1.0.3 l3 1.0.2 l2 1.0.1 l1 1.0.0 l0",
                    {"1.0.3", "1.0.2", "1.0.1"},
                    "1.0.0",
                    "",
                    false},
        GrammarCase{
            "DuplicatesKept", "1.0.0", "1.0.1 a 1.0.1 b", {"1.0.1", "1.0.1"}, "1.0.1", "", false},
        GrammarCase{"CommentOfThreeTokens",
                    "1.0.0",
                    "## 1 note 1.0.1 a\n#! 2 x\n1.0.2 b",
                    {"1.0.1", "1.0.2"},
                    "1.0.2",
                    "",
                    false},
        // "words" becomes T1 of the next record: every pair after it is read one token off.
        GrammarCase{"CommentWithMoreWordsMisaligns",
                    "1.0.0",
                    "## 1 two words\n1.0.1 a\n1.0.2 b",
                    {},
                    "",
                    "",
                    false},
        GrammarCase{"UnknownDirectivesTakeTwoTokens",
                    "1.0.0",
                    "#zezaza yes 1.0.1 a #anything x 1.0.2 b",
                    {"1.0.1", "1.0.2"},
                    "1.0.2",
                    "",
                    false},
        GrammarCase{
            "IncompleteLastRecordIgnored", "1.0.0", "1.0.1 a 1.0.2", {"1.0.1"}, "1.0.1", "", false},
        GrammarCase{"NoVersionRecords", "1.0.0", "#bturl http://x/\n", {}, "", "", false},
        GrammarCase{"Empty", "1.0.0", "", {}, "", "", false},
        GrammarCase{"LinesMeanNothing",
                    "1.0.0",
                    "1.0.1\n\ta\t\r\n   1.0.2      b",
                    {"1.0.1", "1.0.2"},
                    "1.0.2",
                    "",
                    false},
        GrammarCase{"VersionWithTrailingText", "1.0.0", "1.0.1rc a", {"1.0.1"}, "1.0.1", "", false},
        GrammarCase{
            "TwoNumbersIsNoVersion", "1.0.0", "1.1 a 1.0.1 b", {"1.0.1"}, "1.0.1", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A list with no directives keeps the app constants and a 60 second switch timeout.
TEST(PatchList, DirectivesSetTheirValuesAndDefaultsStayOtherwise) {
  const auto defaults = update::ReadPatchList("1.0.1 a", PackVersion("1.0.0"));
  EXPECT_EQ(defaults.btUrl, app::kDefaultBtUrl);
  EXPECT_EQ(defaults.httpUrl, app::kDefaultHttpUrl);
  EXPECT_EQ(defaults.reportUrl, app::kDefaultReportUrl);
  EXPECT_EQ(defaults.httpSwitchTimeout, 60);

  // Each directive takes the next token as its value. "25x" yields 25 from its leading digits.
  // "#bturlextra" matches "#bturl" and comes later, so its value replaces the earlier one.
  const auto info = update::ReadPatchList(
      "#bturl http://seed.test/ #httpurl http://mirror.test/files/ #timeout_to_http 25x "
      "#rturl http://stat.test/query? #bturlextra http://later.test/ 1.0.1 http://seed.test/p/"
      "patch1.0.1.zr",
      PackVersion("1.0.0"));
  EXPECT_EQ(info.btUrl, "http://later.test/");  // a directive matches by its beginning
  EXPECT_EQ(info.httpUrl, "http://mirror.test/files/");
  EXPECT_EQ(info.httpSwitchTimeout, 25);
  EXPECT_EQ(info.reportUrl, "http://stat.test/query?");
  // Asserted so that patches[0] below is never read from an empty vector.
  ASSERT_EQ(info.patches.size(), 1u);
  EXPECT_EQ(info.patches[0].location, "http://seed.test/p/patch1.0.1.zr");
}

// The flag is global and shared with other tests, so its value is saved here and restored at the
// end.
TEST(PatchList, ParsePatchListSetsRelaunchOnlyWhenTheCutDroppedEntries) {
  const bool saved = app::relaunchAfterUpdate;
  app::relaunchAfterUpdate = false;
  // Nothing is cut without a restart line, so the flag stays false.
  update::ParsePatchList(kFour, PackVersion("1.2.3"));
  EXPECT_FALSE(app::relaunchAfterUpdate);
  // Restart 1.2.4 drops 1.2.5 and 1.3.0, which sets the flag. The restart line works here even
  // without a trailing newline.
  update::ParsePatchList(kFour + "#restart 1.2.4", PackVersion("1.2.3"));
  EXPECT_TRUE(app::relaunchAfterUpdate);
  // Never cleared by a later list without a cut.
  update::ParsePatchList(kFour, PackVersion("1.2.3"));
  EXPECT_TRUE(app::relaunchAfterUpdate);
  app::relaunchAfterUpdate = saved;
}

}  // namespace
