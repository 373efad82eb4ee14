// Expansion packs in the update run: installers fetched through the downloader from nginx and
// run in the client directory, before the version check (optional ones) or after the patches
// (mandatory ones), and what a failing installer does to the run.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/paths.h"
#include "update_fixture.h"

namespace integration {
namespace {

struct Expansion {
  const char* section;    // "JDExp" (classic set) or "WMExp" (vmres set)
  const char* installer;  // its file name on the server
  const char* checkFile;  // what the installer leaves in the client
  const char* type;       // "1" mandatory, anything else optional
  int installerExit;
};

struct PackCase {
  const char* name;
  std::vector<Expansion> expansions;
  int exitCode;
  std::vector<std::string> inOrder;  // lines of the console view expected in this order
  bool patched;                      // release 1.0.1 applied
};

void PrintTo(const PackCase& c, std::ostream* out) {
  *out << c.name;
}

const std::string kPatchDownload = "[status] 开始下载 patch1.0.1.zr";
const std::string kPackDownload = "[status] 开始下载资料片";

class PackTest : public UpdateFixture, public ::testing::WithParamInterface<PackCase> {};

TEST_P(PackTest, ExpansionsAreInstalledWhereTheRunExpectsThem) {
  const PackCase& c = GetParam();
  std::string sections;
  for (const Expansion& e : c.expansions) {
    PublishInstaller(e.installer, e.checkFile, e.installerExit);
    sections += ExpansionSection(e.section, e.installer, e.checkFile, e.type);
  }
  releases->Options().extraUpdateIni = sections;
  InstallClient(releases->Regular(0));
  PublishRegular(1);

  ProgramRun run;
  RunToEnd(run, StartWindow(run));
  const std::string out = run.Out();
  EXPECT_EQ(run.ExitCode(), c.exitCode) << run.Transcript();
  std::size_t at = 0;
  for (const std::string& line : c.inOrder) {
    const auto found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "'" << line << "' (in this order) in\n" << out;
    at = found + line.size();
  }
  if (!c.patched) {
    EXPECT_EQ(out.find(kPatchDownload), std::string::npos) << out;
  }

  Tree expected = c.patched ? AfterUpdate(releases->Regular(1)) : releases->Regular(0);
  const auto records = Records();
  for (const Expansion& e : c.expansions) {
    if (e.installerExit == 0) expected[e.checkFile] = "";
    // Every installer ran once, in the client directory.
    int runs = 0;
    for (const auto& record : records)
      runs += record.size() >= 2 && record[0] == client && record[1] == e.installer;
    EXPECT_EQ(runs, 1) << e.installer;
  }
  EXPECT_EQ(ClientDifferences(expected), "");
}

INSTANTIATE_TEST_SUITE_P(
    Expansions, PackTest,
    ::testing::Values(PackCase{"MandatoryAfterThePatches",
                               {{"JDExp", "jd_setup.exe", "exp/jd.chk", "1", 0}},
                               0,
                               {kPatchDownload, kPackDownload, "[status] 资料片更新成功。"},
                               true},
                      PackCase{"OptionalBeforeTheVersionCheck",
                               {{"JDExp", "jd_setup.exe", "exp/jd.chk", "2", 0}},
                               0,
                               {kPackDownload, kPatchDownload, "[status] 客户端已经是最新版本。"},
                               true},
                      PackCase{"BothSetsMandatoryClassicFirst",
                               {{"WMExp", "wm_setup.exe", "vmres/wm.chk", "1", 0},
                                {"JDExp", "jd_setup.exe", "jd.chk", "1", 0}},
                               0,
                               {kPatchDownload, "[patch] JDExp sample expansion",
                                "[patch] WMExp sample expansion"},
                               true},
                      PackCase{"MandatoryInstallerFailingFailsTheRun",
                               {{"JDExp", "jd_setup.exe", "exp/jd.chk", "1", 1}},
                               1,
                               {kPatchDownload, kPackDownload, "[status] 解压下载文件失败。"},
                               true},
                      PackCase{"OptionalInstallerFailingStopsBeforeThePatches",
                               {{"JDExp", "jd_setup.exe", "exp/jd.chk", "2", 1}},
                               1,
                               {kPackDownload, "[status] 解压下载文件失败，请重新启动客户端。"},
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace integration
