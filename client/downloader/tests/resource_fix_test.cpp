/*
 * Runs downloader::RunResourceFix once per case in a fresh client directory built from an
 * update.ini, a fix.ini and files under temppatch, with a recording double copied in as the tool
 * under bin. ZP_RECORD_FILE tells the double where to record its arguments, and ZP_RECORD_EXIT
 * which exit code to give. Each case then checks the result, the last argument of each recorded
 * run, sorted, and the update.ini markers read afterwards.
 */
#include "downloader/resource_fix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.h"
#include "core/settings.h"
#include "core/startup_state.h"
#include "core/tests/client_dir_fixture.h"
#include "doubles/doubles.h"
#include "os/files.h"
#include "os/paths.h"

namespace {

using Record = std::vector<std::string>;

// Every member has an initializer, so a case names only what it needs.
struct FixCase {
  const char* name = "";
  std::string updateIni{};  // "": no update.ini
  std::string fixIni{};     // "": no fix.ini
  std::vector<std::string> temppatchFiles{};
  // With false, bin stays empty and the fix must fail without any run.
  bool installTool = true;
  std::optional<std::string> toolExit{};  // ZP_RECORD_EXIT
  bool result = false;
  std::vector<std::string> passesRun{};               // the tool's last argument of each run
  std::map<std::string, std::string> markersAfter{};  // update.ini [Setting] key -> value
};

// The expected record of one run has the client directory without the trailing slash given to
// app::clientDir, then a fixed argument, then the pass number.
Record Pass(const std::string& clientDir, const std::string& pass) {
  return {clientDir, "___kir___ermq__afjbb__xer__", pass};
}

class ResourceFixTest : public app_testing::ClientDirTest {};

TEST_F(ResourceFixTest, RunsThePassesThatFixIniAsksFor) {
  const std::string twoPasses =
      "[ResFix]\r\nversion=3.2.1\r\nmd5=a\r\nsync=1\r\n"
      "[ResFix4]\r\nversion=3.2.1.4\r\nmd5=b\r\nsync=1\r\n";
  const std::string version321 = "[Setting]\r\nVersion=3.2.1\r\nSubVersion=4\r\n";
  // Traced from the cases: a pass runs when its section's version matches update.ini and its md5
  // differs from the stored marker. [ResFix] matches Version, and the section named after
  // SubVersion (ResFix4 here) matches Version.SubVersion; a missing update.ini acts as 3.0.0 and
  // 0. A marker takes the md5 only when temppatch holds that name, even if a waited tool then
  // fails. A failing waited tool stops the later pass.
  const std::vector<FixCase> cases = {
      {.name = "no fix.ini", .updateIni = version321, .result = true},
      {.name = "version mismatch",
       .updateIni = "[Setting]\r\nVersion=3.1.0\r\n",
       .fixIni = "[ResFix]\r\nversion=3.0.9\r\nmd5=abc\r\n",
       .temppatchFiles = {"abc"},
       .result = true,
       .markersAfter = {{"ResFix", "0"}}},
      {.name = "md5 equal to the marker",
       .updateIni = "[Setting]\r\nVersion=3.1.0\r\nResFix=abc\r\n",
       .fixIni = "[ResFix]\r\nversion=3.1.0\r\nmd5=abc\r\n",
       .result = true},
      {.name = "defaults of a missing update.ini",
       .fixIni = "[ResFix]\r\nversion=3.0.0\r\nmd5=m0\r\nsync=1\r\n"
                 "[ResFix0]\r\nversion=3.0.0.0\r\nmd5=m1\r\nsync=1\r\n",
       .result = true,
       .passesRun = {"0", "1"}},
      {.name = "temppatch file present: marker written",
       .updateIni = "[Setting]\r\nVersion=3.1.0\r\n",
       .fixIni = "[ResFix]\r\nversion=3.1.0\r\nmd5=abc\r\nsync=1\r\n",
       .temppatchFiles = {"abc"},
       .result = true,
       .passesRun = {"0"},
       .markersAfter = {{"ResFix", "abc"}}},
      {.name = "both passes",
       .updateIni = version321,
       .fixIni = twoPasses,
       .temppatchFiles = {"b"},
       .result = true,
       .passesRun = {"0", "1"},
       .markersAfter = {{"ResFix", "0"}, {"ResFixSub", "b"}}},
      {.name = "only the sub-version pass due",
       .updateIni = version321 + "ResFix=a\r\n",
       .fixIni = twoPasses,
       .result = true,
       .passesRun = {"1"}},
      {.name = "waited tool fails: pass 1 not run",
       .updateIni = version321,
       .fixIni = twoPasses,
       .temppatchFiles = {"a", "b"},
       .toolExit = "3",
       .result = false,
       .passesRun = {"0"},
       .markersAfter = {{"ResFix", "a"}, {"ResFixSub", "0"}}},
      {.name = "unwaited tool's exit code does not count",
       .updateIni = version321,
       .fixIni = "[ResFix]\r\nversion=3.2.1\r\nmd5=a\r\n[ResFix4]\r\nversion=3.2.1.4\r\nmd5=b\r\n",
       .toolExit = "3",
       .result = true,
       .passesRun = {"0", "1"}},
      {.name = "missing tool",
       .updateIni = version321,
       .fixIni = twoPasses,
       .installTool = false,
       .result = false},
      // update.ini is a regular file beside temppatch: taken as the marker it would be
      // "present", the marker written and the tool run for a name fix.ini may not give.
      {.name = "md5 leaving temppatch",
       .updateIni = "[Setting]\r\nVersion=3.1.0\r\n",
       .fixIni = "[ResFix]\r\nversion=3.1.0\r\nmd5=..\\update.ini\r\nsync=1\r\n",
       .temppatchFiles = {"x"},
       .result = false,
       .markersAfter = {{"ResFix", "0"}}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir client;
    // Each case points app::clientDir at its own directory, with a trailing slash, so no state
    // carries over between cases.
    app::clientDir = client.Path() + "/";
    if (!c.updateIni.empty()) client.Write("update.ini", c.updateIni);
    if (!c.fixIni.empty()) client.Write("fix.ini", c.fixIni);
    for (const auto& name : c.temppatchFiles)
      client.Write("temppatch/" + name, "x");
    if (c.installTool) {
      ASSERT_TRUE(os::CreateDirectories(client / "bin"));
      ASSERT_TRUE(os::CopyFileOverwrite(doubles::kRecorder, client / "bin/rizurereride.exe"));
    }
    const std::string record = client / "record.txt";
    // An unset toolExit is passed as it is, leaving the exit code to the double.
    doubles::ScopedEnv recordFile("ZP_RECORD_FILE", record);
    doubles::ScopedEnv recordExit("ZP_RECORD_EXIT", c.toolExit);

    EXPECT_EQ(downloader::RunResourceFix(), c.result);

    std::vector<Record> expected;
    for (const auto& pass : c.passesRun)
      expected.push_back(Pass(client.Path(), pass));
    // An unwaited tool may still be running after its 3 s, so pass 1 may record first.
    std::vector<Record> records = doubles::WaitForRecords(record, expected.size());
    // Sorting makes the comparison independent of the order in which the runs recorded.
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, expected);
    for (const auto& [key, value] : c.markersAfter)
      EXPECT_EQ(app::ReadSetting("update.ini", key, "0"), value) << key;
  }
}

}  // namespace
