/*
 * Tests the settings readers and writers against INI files written into a temporary client folder.
 * PackVersion, VersionText and EffectiveVersion are checked with plain values, with no files. The
 * SettingsTest cases write update.ini, res.ini, vmres/res.ini and zr1.ini through the fixture's
 * dir_, call the readers, writers and RefreshCachedVersions, and then compare the file bytes or
 * the cached globals. Some cases set app::clientType, and EffectiveVersion() reads it to choose
 * which resource sets count.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include "client_dir_fixture.h"
#include "core/startup_state.h"

namespace {

using app::MakeVersion;
using app::PackedVersion;

TEST(PackedVersion, PacksTextsAsTheClientWritesThem) {
  struct Case {
    const char* text;
    PackedVersion packed;
  };
  // Each text packs as x << 24 | y << 16 | z. The third number is cut to its low 16 bits, so 70000
  // gives 4464, and x is cut to 8 bits, so 256 gives 0. Text that yields fewer than three numbers
  // packs to 0, and text after the third number is ignored.
  const Case cases[] = {
      {"1.2.300", (1u << 24) | (2u << 16) | 300u},
      {"1.2.70000", (1u << 24) | (2u << 16) | (70000u & 65535u)},
      {"1.0.9", 0x01000009u},
      {"255.255.65535", 0xFFFFFFFFu},
      {"1.2", 0},  // two numbers: no version
      {"0.0.0", 0},
      {"", 0},
      {"a.b.c", 0},
      {"1..2", 0},
      {" 3. 4. 5", 0x03040005u},  // "%d" skips blanks before each number
      {"3.4.5 trailing", 0x03040005u},
      {"256.1.1", 0x00010001u},  // x cut to its 8 bits
  };
  // The streamed text names the failing case, since EXPECT_EQ inside a loop reports nothing else
  // about which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(app::PackVersion(c.text), c.packed) << c.text;
  EXPECT_EQ(app::VersionText(0x01020003u), "1.2.3");
  EXPECT_EQ(app::VersionText(app::PackVersion("200.7.65535")), "200.7.65535");
}

// The comparisons are made on PackedVersion values, so 128.0.0 (0x80000000) has to rank above
// 127.255.65535. That only holds if the packed type compares as unsigned.
TEST(PackedVersion, OrdersAsUnsigned) {
  // 128.x and above would be negative as signed numbers.
  EXPECT_GT(app::PackVersion("2.1.0"), app::PackVersion("1.255.65535"));
  EXPECT_GT(app::PackVersion("128.0.0"), app::PackVersion("127.255.65535"));
  EXPECT_GT(app::PackVersion("200.0.1"), app::PackVersion("200.0.0"));
}

TEST(EffectiveVersionTable, LowestPresentSetWins) {
  const PackedVersion v109 = MakeVersion(1, 0, 9), v105 = MakeVersion(1, 0, 5),
                      v107 = MakeVersion(1, 0, 7), v110 = MakeVersion(1, 1, 0);
  struct Case {
    PackedVersion installed, classic, vm;
    int type;
    PackedVersion expected;
  };
  // The table shows which sets count: type 1 uses the classic set, type 2 the vmres set, and type
  // 3 both. A version of 0 means the set is not present and is skipped. The result is the lowest
  // of the installed version and the counted sets. For example, v109, v105 and v107 with type 3
  // give v105.
  const Case cases[] = {
      {v109, 0, v107, 3, v107},     // res.ini absent: ignored
      {v109, v105, 0, 2, v109},     // classic set not present: its version is not taken
      {v109, v105, v107, 2, v107},  // vmres lower and present
      {v109, v105, v107, 3, v105},
      {v109, v110, v110, 3, v109},  // higher resource versions never raise the result
      {v109, v105, v107, 1, v105},
      {0, v105, v107, 3, 0},  // 0 is lowest already
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::EffectiveVersion(c.installed, c.classic, c.vm, c.type), c.expected)
        << c.installed << " " << c.classic << " " << c.vm << " " << c.type;
  }
}

class SettingsTest : public app_testing::ClientDirTest {};

TEST_F(SettingsTest, ReadsWithDefaultsSectionsAndCuts) {
  // At 1500 bytes, this value is longer than ReadSetting's 1023-byte cut, so the test at UpdateURL
  // shows the cut.
  const std::string longValue(1500, 'u');
  dir_.Write("update.ini",
             "[Setting]\r\nVersion=1.0.9\r\nSubVersion=3\r\nmicrover=x\r\nUpdateURL=" + longValue +
                 "\r\n[JDExp]\r\nExpType=2\r\n");
  dir_.Write("zr1.ini", "[setting]\r\nlaunchtype=2\r\nvgp_ip=" + std::string(150, 'g') +
                            "\r\n[Net]\r\ninner_test=1\r\n");

  // The three-argument form reads the [Setting] section.
  EXPECT_EQ(app::ReadSetting("", "Version", "0.0.0"), "1.0.9");  // empty file: update.ini
  EXPECT_EQ(app::ReadSetting("update.ini", "JDExp", "ExpType", "1"), "2");
  EXPECT_EQ(app::ReadSetting("update.ini", "JDExp", "ExpShow", "1"), "1");
  EXPECT_EQ(app::ReadSetting("update.ini", "UpdateURL", ""), longValue.substr(0, 1023));
  EXPECT_EQ(app::ReadSetting("missing.ini", "Version", "0.0.0"), "0.0.0");
  // zr1.ini's section is written as "[setting]", yet the game readers still find it.
  EXPECT_EQ(app::ReadGameSetting("launchtype", "0"), "2");
  // The same 150-byte value comes back as 99 bytes from ReadGameSetting and as 19 bytes from
  // ReadShortGameSetting.
  EXPECT_EQ(app::ReadGameSetting("vgp_ip", "127.0.0.1"), std::string(99, 'g'));
  EXPECT_EQ(app::ReadShortGameSetting("vgp_ip", "127.0.0.1"), std::string(19, 'g'));
  EXPECT_EQ(app::ReadGameSetting("fullscreen", "0"), "0");
  EXPECT_EQ(app::ReadSetting("zr1.ini", "Net", "inner_test", "0"), "1");

  EXPECT_EQ(app::ReadVersionFile("update.ini"), MakeVersion(1, 0, 9));
  EXPECT_EQ(app::ReadVersionFile("res.ini"), 0u);
  EXPECT_EQ(app::ReadSubVersion(), 3);
  EXPECT_EQ(app::ReadMicroVer(), 0);  // atoi of a non-number
}

TEST_F(SettingsTest, FileNamesMatchWhateverCaseTheClientUses) {
  // Both the file name and the section and key names are written in a case different from the one
  // the readers ask for.
  dir_.Write("Update.INI", "[SETTING]\r\nVERSION=2.0.1\r\n");
  dir_.Write("VMRes/Res.ini", "[Setting]\r\nVersion=2.0.0\r\n");
  EXPECT_EQ(app::ReadVersionFile("update.ini"), MakeVersion(2, 0, 1));
  EXPECT_EQ(app::ReadVersionFile("vmres/res.ini"), MakeVersion(2, 0, 0));
  ASSERT_TRUE(app::WriteSetting("update.ini", "Setting", "MICROVER", "1"));
  // With a case-sensitive file system, a separate lower-case update.ini would exist if
  // WriteSetting had made a new file.
  EXPECT_FALSE(dir_.Exists("update.ini"));  // the existing file was updated, no twin created
  EXPECT_EQ(app::ReadSetting("update.ini", "microver", "0"), "1");
}

TEST_F(SettingsTest, WriteKeepsOtherLines) {
  dir_.Write("update.ini", "; client settings\r\n[Setting]\r\nVersion=1.0.0\r\nFixVersion=3\r\n");
  ASSERT_TRUE(app::WriteSetting("update.ini", "Setting", "FixVersion", "0"));
  ASSERT_TRUE(app::WriteSetting("update.ini", "Setting", "UpdateURL", "http://h/p?"));
  EXPECT_EQ(app::ReadSetting("update.ini", "FixVersion", "9"), "0");
  EXPECT_EQ(app::ReadSetting("update.ini", "UpdateURL", ""), "http://h/p?");
  const std::string text = dir_.Read("update.ini");
  // rfind with position 0 is a prefix test: the comment line and the untouched lines must still
  // open the file, in their order.
  EXPECT_EQ(text.rfind("; client settings\r\n[Setting]\r\nVersion=1.0.0\r\n", 0), 0u) << text;
}

TEST_F(SettingsTest, EffectiveVersionReadsTheThreeFiles) {
  dir_.Write("update.ini", "[Setting]\r\nVersion=1.0.9\r\n");
  dir_.Write("vmres/res.ini", "[Setting]\r\nVersion=1.0.7\r\n");
  // EffectiveVersion() takes the type from this global. With no res.ini, type 3 gets vmres's 1.0.7
  // and type 1 gets the installed 1.0.9.
  app::clientType = 3;
  EXPECT_EQ(app::EffectiveVersion(), MakeVersion(1, 0, 7));
  app::clientType = 1;
  EXPECT_EQ(app::EffectiveVersion(), MakeVersion(1, 0, 9));
}

TEST_F(SettingsTest, WriteResourceVersionProducesTheExactFile) {
  ASSERT_TRUE(app::WriteResourceVersion("res.ini", MakeVersion(1, 0, 9)));
  // The file has no final line break: 11 bytes for "[Setting]\r\n" plus 13 for "Version=1.0.9"
  // make 24.
  EXPECT_EQ(dir_.Read("res.ini"), "[Setting]\r\nVersion=1.0.9");
  EXPECT_EQ(dir_.Read("res.ini").size(), 24u);

  dir_.Write("vmres/res.ini", "[Setting]\r\nVersion=1.0.0\r\nExtra=kept?\r\n");
  ASSERT_TRUE(app::WriteResourceVersion("vmres/res.ini", MakeVersion(200, 3, 65535)));
  // Extra=kept? is gone, so the writer rewrites the whole file and does not merge into it.
  EXPECT_EQ(dir_.Read("vmres/res.ini"), "[Setting]\r\nVersion=200.3.65535");  // rewritten whole

  // Version 0 writes nothing and succeeds.
  ASSERT_TRUE(app::WriteResourceVersion("other.ini", 0));
  EXPECT_FALSE(dir_.Exists("other.ini"));
  // A folder that does not exist cannot be opened: failure, nothing created.
  EXPECT_FALSE(app::WriteResourceVersion("nodir/res.ini", MakeVersion(1, 0, 0)));
}

TEST_F(SettingsTest, RefreshCachedVersionsReadsEveryValue) {
  dir_.Write("update.ini", "[Setting]\r\nVersion=1.2.3\r\nSubVersion=4\r\nmicrover=5\r\n");
  dir_.Write("res.ini", "[Setting]\r\nVersion=1.2.0\r\n");
  dir_.Write("vmres/res.ini", "[Setting]\r\nVersion=1.1.0\r\n");
  // The globals checked below are filled from the three files, which is why each file holds a
  // distinct version.
  app::RefreshCachedVersions();
  EXPECT_EQ(app::installedVersion, MakeVersion(1, 2, 3));
  EXPECT_EQ(app::installedSubVersion, 4);
  EXPECT_EQ(app::microVer, 5);
  EXPECT_EQ(app::classicResVersion, MakeVersion(1, 2, 0));
  EXPECT_EQ(app::vmResVersion, MakeVersion(1, 1, 0));
}

}  // namespace
