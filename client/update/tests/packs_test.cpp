/*
 * Exercises the pack functions against a temporary client directory, a local web server and an
 * installer double. PacksTest points clientDir at a directory with a blank in its name and routes
 * every view call into RecordingView. It steers the installer double through environment
 * variables: the plan file gives, per installer name, the check file to create and the exit code
 * to return, and each run is appended to the records file as its working directory and name. Tests
 * set update.ini keys, publish an installer where a download must succeed, then compare posted
 * messages, view calls, records and check files.
 */
#include "update/packs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/md5.h"
#include "base/test_support/refusing_port.h"
#include "core/client_directory.h"
#include "core/settings.h"
#include "core/startup_state.h"
#include "core/user_prompt.h"
#include "doubles/doubles.h"
#include "downloader/cancel.h"
#include "downloader/download_view.h"
#include "os/files.h"
#include "os/named_mutex.h"
#include "os/paths.h"
#include "p2p/torrent/seed_file.h"
#include "p2p/torrent/torrent_file.h"
#include "update_test_support.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The published installer name. Plan lines and records are keyed by this name, so PlanInstaller
// and PublishInstaller must be given the same one.
constexpr const char* kInstallerName = "jdexp_setup.exe";

using testing_support::RefusingPort;

// Everything the workers show, in call order ("status:", "name:", "bar:", or the control call).
struct RecordingView : downloader::DownloadView {
  // Read by the tests only after the worker under test has returned. Only the status path takes
  // the lock.
  std::vector<std::string> calls;
  std::vector<std::string> statusTexts;
  std::mutex lock;  // for tests that watch a worker on another thread
  void SetStatusText(const std::string& text) override {
    std::lock_guard<std::mutex> hold(lock);
    statusTexts.push_back(text);
    calls.push_back("status:" + text);
  }
  // Polled from the test thread while a worker runs, hence the lock. Returns an empty string until
  // the first status arrives.
  std::string LastStatus() {
    std::lock_guard<std::mutex> hold(lock);
    return statusTexts.empty() ? std::string() : statusTexts.back();
  }
  void SetPatchName(const std::string& text) override { calls.push_back("name:" + text); }
  void SetProgressBar(int percent) override { calls.push_back("bar:" + std::to_string(percent)); }
  void ShowUpdatingControls() override { calls.push_back("updating"); }
  void ShowReadyControls() override { calls.push_back("ready"); }
  void HidePatchInfo() override { calls.push_back("hide"); }
  void ShowPackDisplay(bool shown) override { calls.push_back(shown ? "pack on" : "pack off"); }
};

class PacksTest : public update_testing::UpdateServerTest {
 protected:
  // downloadDir is saved and restored because the fixture moves it. clientType enables both sets
  // so PendingExpansions can list either.
  void SetUp() override {
    UpdateServerTest::SetUp();
    savedDownloadDir_ = app::downloadDir;
    // A blank in the client directory: the installer's command line must survive it.
    app::clientDir = dir_ / "game client/";
    app::downloadDir = app::clientDir + "download/";
    app::clientType = app::kClassicResources | app::kVmResources;
    ResetClientDir();
    downloader::SetDownloadView(&view_);
  }
  void TearDown() override {
    // Unhooking the view and the prompter keeps later code from calling into this fixture's
    // members after it is gone.
    downloader::SetDownloadView(nullptr);
    app::SetPrompter(nullptr);
    app::downloadDir = savedDownloadDir_;
    UpdateServerTest::TearDown();
  }

  // Any set other than 1 maps to WMExp; the tests only pass 1 and 2.
  static const char* Section(int set) { return set == 1 ? "JDExp" : "WMExp"; }
  void SetExp(int set, const std::string& key, const std::string& value) {
    ASSERT_TRUE(app::WriteSetting("update.ini", Section(set), key, value));
  }
  // A configured expansion whose check file is missing.
  void ConfigureExpansion(int set, const std::string& type, const std::string& url = "") {
    // The check files differ per set, so one set's flag never satisfies the other's. Set 1 uses a
    // nested path written with a backslash.
    SetExp(set, "ExpCheckFile", set == 1 ? "jdexp\\done.flag" : "wmexp.flag");
    SetExp(set, "ExpCheckName", set == 1 ? "经典资料片" : "新版资料片");
    SetExp(set, "ExpType", type);
    if (!url.empty()) SetExp(set, "ExpUrl", url);
  }
  // An empty client directory (and nothing beside it).
  void ResetClientDir() {
    // The cases in DerivedStatesFollowTheSettingsAndTheCheckFile rely on this also clearing keys
    // an earlier case wrote, such as ExpType.
    std::filesystem::remove_all(dir_.Path());
    std::filesystem::create_directories(dir_ / "game client/bin");
  }
  std::string ClientFile(const std::string& relative) const { return "game client/" + relative; }
  // Plan lines accumulate in plan_ and the whole file is rewritten each time, so every earlier
  // plan stays in effect. Each line holds name, check file and exit code, separated by tabs.
  void PlanInstaller(const std::string& name, const std::string& checkFile, int exitCode) {
    plan_ += name + "\t" + checkFile + "\t" + std::to_string(exitCode) + "\n";
    scratch_.Write("plan", plan_);
  }

  // Publishes the installer double under `name` as the seed server lays a pack out: the file on
  // the mirror folder, its torrent and seed below "zuzod". Returns the pack's seed URL.
  std::string PublishInstaller(const std::string& name) {
    // The seed lists the installer as one file cut into 64 KiB parts, each with its own MD5, plus
    // the whole file's MD5. The torrent names the /packs mirror and carries the seed's size and
    // MD5, so a download can check both.
    const auto bytes = os::ReadWholeFile(doubles::kInstaller);
    EXPECT_TRUE(bytes);
    if (!bytes) return "";
    web_.Write("packs/" + name, *bytes);
    p2p::SeedEntry entry;
    entry.id = p2p::FileId(0);
    entry.name = name;
    entry.size = bytes->size();
    entry.md5 = base::ToHex(base::Md5Of(*bytes));
    constexpr std::uint64_t kPartSize = 64 * 1024;
    // For a 150000-byte file the parts start at 0, 65536 and 131072. substr clamps the last part
    // to the 18928 bytes left.
    for (std::uint64_t at = 0; at < bytes->size(); at += kPartSize) {
      const std::string part = bytes->substr(at, kPartSize);
      entry.parts.push_back({p2p::PartId(static_cast<std::uint32_t>(at / kPartSize)), at,
                             part.size(), base::ToHex(base::Md5Of(part))});
    }
    p2p::Seed seed;
    seed.files.push_back(entry);
    const std::string seedBytes = p2p::BuildSeed(seed);
    web_.Write("packs/zuzod/" + name + ".Seed", seedBytes);
    p2p::Torrent torrent;
    torrent.http.push_back({nginx_.Url("/packs"), 1});
    torrent.seedFile.name = name + ".Seed";
    torrent.seedFile.size = seedBytes.size();
    torrent.seedFile.md5 = base::ToHex(base::Md5Of(seedBytes));
    web_.Write("packs/zuzod/" + name + ".data", p2p::BuildTorrent(torrent));
    return nginx_.Url("/packs/" + name);
  }

  std::vector<std::vector<std::string>> Records() const {
    return doubles::ReadRecords(scratch_ / "records");
  }
  // The update lock of the client directory is free again.
  bool LockIsFree() const {
    os::NamedMutex probe;
    return probe.Create(update::UpdateLockName(app::clientDir)) == os::NamedMutex::Result::kCreated;
  }

  RecordingView view_;
  // Declared before the ScopedEnv members, which read its path in their initialisers. Moving it
  // below them would hand them a directory not yet constructed.
  testing_support::TempDir scratch_;
  doubles::ScopedEnv runtime_{"XDG_RUNTIME_DIR", scratch_.Path()};
  doubles::ScopedEnv plan_env_{"ZP_INSTALLER_PLAN", scratch_ / "plan"};
  doubles::ScopedEnv records_{"ZP_RECORD_FILE", scratch_ / "records"};
  std::string plan_;
  std::string savedDownloadDir_;
};

// Every case runs for both sets. Besides the derived states, it checks that the other set stays
// installed, so keys written for one set never affect the other's section.
TEST_F(PacksTest, DerivedStatesFollowTheSettingsAndTheCheckFile) {
  struct Case {
    const char* name;
    const char* checkFile;  // ExpCheckFile
    const char* onDisk;     // file created below the client directory ("" none)
    const char* show;       // ExpShow (nullptr: not written)
    const char* type;       // ExpType (nullptr: not written)
    bool installed;
    bool due;
    bool mandatory;
  };
  const Case cases[] = {
      {"not configured", "", "", nullptr, nullptr, true, false, false},
      {"installed, case differs", "JDExp\\Done.FLAG", "jdexp/done.flag", nullptr, "2", true, false,
       false},
      {"a directory counts", "jdexp", "jdexp/x", nullptr, nullptr, true, false, false},
      {"due, mandatory by default", "jdexp/done.flag", "", nullptr, nullptr, false, true, true},
      {"due, mandatory", "jdexp/done.flag", "", "1", "1", false, true, true},
      {"due, optional", "jdexp/done.flag", "", nullptr, "2", false, true, false},
      {"due, optional unless exactly 1", "jdexp/done.flag", "", nullptr, "1 x", false, true, false},
      {"hidden", "jdexp/done.flag", "", "0", "1", false, false, false},
      {"a check file outside is ignored", "../outside.flag", "../outside.flag", nullptr, "2", true,
       false, false},
      {"an absolute check file is ignored", "/etc/passwd", "", nullptr, "2", true, false, false},
  };
  for (const int set : {1, 2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", set " + std::to_string(set));
      ResetClientDir();
      SetExp(set, "ExpCheckFile", c.checkFile);
      if (c.show) SetExp(set, "ExpShow", c.show);
      if (c.type) SetExp(set, "ExpType", c.type);
      // onDisk paths are written below "game client/", so "../outside.flag" lands beside the
      // client directory. That case still expects installed, because such a check file leaves the
      // expansion not configured.
      if (*c.onDisk) dir_.Write(ClientFile(c.onDisk), "");

      EXPECT_EQ(update::ExpansionInstalled(set), c.installed);
      bool mandatory = false;
      EXPECT_EQ(update::ExpansionDue(set, mandatory), c.due);
      EXPECT_EQ(mandatory, c.mandatory);
      EXPECT_EQ(update::OptionalExpansionReady(set), !(c.due && !c.mandatory));
      // The other set's section is untouched: nothing is due there.
      EXPECT_TRUE(update::ExpansionInstalled(3 - set));
    }
  }
}

TEST_F(PacksTest, PendingExpansionsListsMandatoryOnesOfThePresentSets) {
  ConfigureExpansion(1, "1");
  ConfigureExpansion(2, "1");
  struct Case {
    int clientType;
    std::vector<int> expected;
  };
  // clientType acts as a set of bits here: 1 holds set 1, 2 holds set 2, and 3 holds both.
  const Case cases[] = {{1, {1}}, {2, {2}}, {3, {1, 2}}};
  for (const Case& c : cases) {
    app::clientType = c.clientType;
    EXPECT_EQ(update::PendingExpansions(), c.expected) << c.clientType;
  }
  // Optional, installed and hidden expansions are not pending.
  SetExp(1, "ExpType", "2");
  // At this point set 1 is optional and set 2 is installed, so nothing is pending. Removing the
  // flag and then hiding set 2 shows that ExpShow "0" alone also keeps it out.
  dir_.Write(ClientFile("wmexp.flag"), "");
  EXPECT_THAT(update::PendingExpansions(), IsEmpty());
  std::filesystem::remove(dir_ / ClientFile("wmexp.flag"));
  SetExp(2, "ExpShow", "0");
  EXPECT_THAT(update::PendingExpansions(), IsEmpty());
}

// Answers are scripted. The mandatory case scripts IDNO and is still offered, and the question
// count proves the prompter was never consulted.
TEST_F(PacksTest, OfferExpansionAsksOnlyForOptionalOnes) {
  const std::string question =
      "您还没有安装经典资料片\n是否现在下载安装？\n(提醒：在下载安装过程中，您仍然可以进入游戏)";
  struct Case {
    const char* name;
    const char* type;  // nullptr: nothing configured
    std::vector<int> answers;
    bool offered;
    bool asked;
  };
  const Case cases[] = {
      {"not configured", nullptr, {app::IDYES}, false, false},
      {"mandatory: without asking", "1", {app::IDNO}, true, false},
      {"optional, yes", "2", {app::IDYES}, true, true},
      {"optional, no", "2", {app::IDNO}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetClientDir();
    if (c.type) ConfigureExpansion(1, c.type);
    app::ScriptedPrompter prompter(c.answers);
    app::SetPrompter(&prompter);
    EXPECT_EQ(update::OfferExpansion(1), c.offered);
    const auto questions = prompter.Questions();
    ASSERT_EQ(questions.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(questions[0].text, question);
      EXPECT_EQ(questions[0].caption, "发现更新");
      EXPECT_EQ(questions[0].type, app::MB_YESNO);
    }
  }
  // Without ExpCheckName the expansion is called "资源包".
  ResetClientDir();
  SetExp(1, "ExpCheckFile", "x.flag");
  // ExpType "0" is neither absent nor "1", so the expansion counts as optional and the question is
  // asked.
  SetExp(1, "ExpType", "0");
  app::ScriptedPrompter prompter({app::IDYES});
  app::SetPrompter(&prompter);
  EXPECT_TRUE(update::OfferExpansion(1));
  ASSERT_EQ(prompter.Questions().size(), 1u);
  EXPECT_THAT(prompter.Questions()[0].text, testing::StartsWith("您还没有安装资源包\n"));
}

// The mirror file holds 12345 filler bytes, so a matching result shows the size came from the
// ExpHttpUrl query. A refused connection gives -1, which differs from 0 for nothing to count.
TEST_F(PacksTest, ExpansionBytesCountsTheOptionalClassicExpansionsMirrorSize) {
  web_.Write("mirror/jdexp_setup.exe", std::string(12345, 'x'));
  const std::string mirror = nginx_.Url("/mirror/jdexp_setup.exe");
  struct Case {
    const char* name;
    int set;
    const char* type;
    const char* show;
    std::string httpUrl;
    int expected;
  };
  const Case cases[] = {
      {"optional: its size", 1, "2", "1", mirror, 12345},
      {"mandatory: not counted", 1, "1", "1", mirror, 0},
      {"hidden: not counted", 1, "2", "0", mirror, 0},
      {"no mirror URL", 1, "2", "1", "", 0},
      {"the mirror refuses", 1, "2", "1",
       "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/x.exe", -1},
      {"the second set is never counted", 2, "2", "1", mirror, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetClientDir();
    ConfigureExpansion(c.set, c.type);
    SetExp(c.set, "ExpShow", c.show);
    // ExpHttpUrl is the address whose size is queried. Set 2 is configured the same way yet must
    // read 0.
    SetExp(c.set, "ExpHttpUrl", c.httpUrl);
    EXPECT_EQ(update::ExpansionBytes(), c.expected);
  }
  // Installed: nothing left to fetch.
  ResetClientDir();
  ConfigureExpansion(1, "2");
  SetExp(1, "ExpHttpUrl", mirror);
  dir_.Write(ClientFile("jdexp/done.flag"), "");
  EXPECT_EQ(update::ExpansionBytes(), 0);
}

// Each URL either ends without a file name or names something that would resolve outside
// downloadDir. Each must be refused before any downloader is placed in bin.
TEST_F(PacksTest, InstallerNamesThatLeaveTheDownloadFolderAreRefused) {
  const std::vector<std::string> urls = {
      "",
      nginx_.Url("/packs/"),
      nginx_.Url("/packs/."),
      nginx_.Url("/packs/.."),
      nginx_.Url("/packs/..\\..\\evil.exe"),
      "..",
  };
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    ResetClientDir();
    ConfigureExpansion(1, "1", url);
    // ConfigureExpansion skips an empty URL, so ExpUrl is written again here to cover the empty
    // case too.
    SetExp(1, "ExpUrl", url);
    std::string installer;
    EXPECT_NE(update::DownloadPack(update::PackKind::kExpansion, 1, installer), 0);
    EXPECT_THAT(installer, IsEmpty());
    EXPECT_THAT(NewLog(), HasSubstr("安装程序文件名无效: " + url));
  }
  // No downloader was started for any of them.
  EXPECT_FALSE(dir_.Exists(ClientFile("bin/zl_downloader.exe")));
}

// Set 1 has no section at all and set 2 already has its check file, so both calls return 0 with no
// view call.
TEST_F(PacksTest, DownloadPackDoesNothingForAnInstalledOrUnconfiguredExpansion) {
  std::string installer;
  EXPECT_EQ(update::DownloadPack(update::PackKind::kExpansion, 1, installer), 0);
  ConfigureExpansion(2, "1", nginx_.Url("/packs/wm.exe"));
  dir_.Write(ClientFile("wmexp.flag"), "");
  EXPECT_EQ(update::DownloadPack(update::PackKind::kExpansion, 2, installer), 0);
  EXPECT_THAT(installer, IsEmpty());
  EXPECT_THAT(view_.calls, IsEmpty());
  // Nothing to install counts as installed.
  EXPECT_FALSE(update::InstallExpansion(2));
  EXPECT_THAT(view_.statusTexts, ElementsAre("资料片更新成功。"));
}

// Each case copies the double fresh and sets its mode to 0644, so RunPackInstaller must run a file
// that has no execute bit. The check file appears only when the double ran and exited with 0.
TEST_F(PacksTest, RunPackInstallerRunsInTheDirectoryAndReportsTheExitCode) {
  const std::string folder = dir_ / "game client/download";
  struct Case {
    const char* name;
    const char* file;
    const char* planned;  // plan line's name; nullptr: no line
    int exitCode;
    bool ok;
  };
  const Case cases[] = {
      {"exit 0", "ok setup.exe", "ok setup.exe", 0, true},
      {"exit 1", "bad.exe", "bad.exe", 1, false},
      {"unplanned (the double fails)", "other.exe", nullptr, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/" + c.file;
    ASSERT_TRUE(os::CreateDirectories(folder));
    ASSERT_TRUE(os::CopyFileOverwrite(doubles::kInstaller, path));
    // As the downloader leaves it: no run bit.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    if (c.planned) PlanInstaller(c.planned, "made/by/installer.flag", c.exitCode);
    // Records are cleared per case so each ElementsAre sees only that case's run.
    std::filesystem::remove(scratch_ / "records");

    EXPECT_EQ(update::RunPackInstaller(app::clientDir, path), c.ok);
    EXPECT_EQ(dir_.Exists(ClientFile("made/by/installer.flag")), c.ok);
    if (c.planned) {
      EXPECT_THAT(Records(), ElementsAre(ElementsAre(dir_ / "game client", c.file)));
    }
    std::filesystem::remove_all(dir_ / ClientFile("made"));
  }
  // An empty path and a missing file both count as not started, hence false.
  EXPECT_FALSE(update::RunPackInstaller(app::clientDir, ""));
  EXPECT_FALSE(update::RunPackInstaller(app::clientDir, folder + "/missing.exe"));
}

// Covers the whole path in one call: the seed download into download/, one run of the installer in
// the client directory, and the check file it creates, which makes the expansion installed and no
// longer pending.
TEST_F(PacksTest, InstallExpansionDownloadsAndRunsTheInstaller) {
  ConfigureExpansion(1, "1", PublishInstaller(kInstallerName));
  PlanInstaller(kInstallerName, "jdexp/done.flag", 0);

  EXPECT_FALSE(update::InstallExpansion(1));

  ASSERT_FALSE(view_.statusTexts.empty());
  EXPECT_EQ(view_.statusTexts.front(), "开始下载资料片");
  EXPECT_EQ(view_.statusTexts.back(), "资料片更新成功。");
  EXPECT_THAT(view_.calls, testing::Contains("name:经典资料片"));
  // The progress snapshot is shared state left behind by the download. Its filename is the
  // ExpCheckName, not the installer's file name.
  EXPECT_EQ(downloader::ReadProgressSnapshot().filename, "经典资料片");
  EXPECT_THAT(NewLog(), HasSubstr("开始下载资料片:经典资料片"));
  // Run once, from the download folder, in the client directory.
  EXPECT_THAT(Records(), ElementsAre(ElementsAre(dir_ / "game client", kInstallerName)));
  EXPECT_TRUE(dir_.Exists(ClientFile(std::string("download/") + kInstallerName)));
  EXPECT_TRUE(update::ExpansionInstalled(1));
  EXPECT_THAT(update::PendingExpansions(), IsEmpty());
}

TEST_F(PacksTest, InstallExpansionFailsWhenTheInstallerFails) {
  ConfigureExpansion(2, "1", PublishInstaller("wmexp_setup.exe"));
  PlanInstaller("wmexp_setup.exe", "wmexp.flag", 1);

  // The planned exit code 1 makes InstallExpansion return true. The run is still recorded once,
  // but no check file is created.
  EXPECT_TRUE(update::InstallExpansion(2));

  ASSERT_FALSE(view_.statusTexts.empty());
  EXPECT_EQ(view_.statusTexts.back(), "解压下载文件失败。");
  EXPECT_EQ(Records().size(), 1u);
  EXPECT_FALSE(update::ExpansionInstalled(2));
}

TEST_F(PacksTest, InstallExpansionFailsWhenTheDownloadFails) {
  // Only an index page is published, so nothing lies behind the installer URL and the installer
  // never runs.
  web_.Write("packs/index.html", "nothing published");
  ConfigureExpansion(1, "1", nginx_.Url("/packs/") + kInstallerName);
  PlanInstaller(kInstallerName, "jdexp/done.flag", 0);

  EXPECT_TRUE(update::InstallExpansion(1));

  ASSERT_FALSE(view_.statusTexts.empty());
  EXPECT_EQ(view_.statusTexts.back(), "下载资料片失败。");
  EXPECT_THAT(Records(), IsEmpty());
  EXPECT_FALSE(update::ExpansionInstalled(1));
}

TEST_F(PacksTest, InstallOptionalExpansionInstallsOnlyDueOptionalOnes) {
  // Mandatory ones wait for the end of the update run; nothing is fetched.
  ConfigureExpansion(1, "1", nginx_.Url("/packs/") + kInstallerName);
  EXPECT_EQ(update::InstallOptionalExpansion(1), 0);
  // Set 2 is not configured at all and also returns 0.
  EXPECT_EQ(update::InstallOptionalExpansion(2), 0);
  EXPECT_THAT(view_.calls, IsEmpty());

  // A refused installer name fails the download.
  SetExp(1, "ExpType", "2");
  // A URL ending in "/" names no installer file and is refused, so this attempt reports 1 and the
  // restart message.
  SetExp(1, "ExpUrl", nginx_.Url("/packs/"));
  EXPECT_EQ(update::InstallOptionalExpansion(1), 1);
  EXPECT_EQ(view_.statusTexts.back(), "下载资料片失败，请重新启动客户端。");

  SetExp(1, "ExpUrl", PublishInstaller(kInstallerName));
  PlanInstaller(kInstallerName, "jdexp/done.flag", 0);
  // After a successful install the expansion is no longer due, so OptionalExpansionReady turns
  // true.
  EXPECT_EQ(update::InstallOptionalExpansion(1), 0);
  EXPECT_TRUE(update::OptionalExpansionReady(1));
  EXPECT_TRUE(update::ExpansionInstalled(1));
  EXPECT_EQ(Records().size(), 1u);
}

TEST_F(PacksTest, ExpansionThreadReportsThroughTheWindow) {
  std::vector<update::WorkerMessage> posted;
  update::WorkerWindow window;
  window.post = [&](update::WorkerMessage m) { posted.push_back(m); };

  // Installed already: success without a download; a failure of an earlier run is cleared.
  window.updateFailed = true;
  EXPECT_EQ(update::ExpansionThread(window), 0);
  EXPECT_FALSE(window.updateFailed);
  EXPECT_THAT(posted, ElementsAre(update::kExpansionFinished));
  // The view calls pin the thread's order: bar at 0, pack display on, status, bar at 100, patch
  // info hidden, pack display off.
  EXPECT_THAT(view_.calls, ElementsAre("bar:0", "pack on", "status:资料片更新成功。", "bar:100",
                                       "hide", "pack off"));
  EXPECT_TRUE(LockIsFree());

  // A failed install sets the flag and still posts.
  ConfigureExpansion(1, "2", nginx_.Url("/packs/"));
  posted.clear();
  EXPECT_EQ(update::ExpansionThread(window), 1);
  EXPECT_TRUE(window.updateFailed);
  EXPECT_THAT(posted, ElementsAre(update::kExpansionFinished));
  EXPECT_EQ(view_.statusTexts.back(), "下载资料片失败。");
  EXPECT_TRUE(LockIsFree());

  // Without a window nothing is posted and the result is the same.
  window.post = nullptr;
  // A null post stands for no window, so the thread must return without calling it.
  EXPECT_EQ(update::ExpansionThread(window), 1);
}

// A cancel while another launcher holds the update lock ends either pack thread: nothing is
// downloaded or installed, the run ends failed and cancelled, and the lock is not taken.
TEST_F(PacksTest, PackThreadsEndWhenCancelledWhileWaitingForTheLock) {
  ConfigureExpansion(1, "2", PublishInstaller(kInstallerName));
  PlanInstaller(kInstallerName, "jdexp\\done.flag", 0);
  doubles::SlotHolder other;
  // The holder keeps the update lock for the whole test, so both pack threads block in their wait
  // and show the waiting status.
  ASSERT_TRUE(other.Start({update::UpdateLockName(app::clientDir)}));
  update::SetLockRetryDelayForTesting(60000);  // only the cancel can end a wait this long
  for (auto thread : {&update::ExpansionThread, &update::ResourcePackThread}) {
    std::vector<update::WorkerMessage> posted;
    update::WorkerWindow window;
    window.post = [&](update::WorkerMessage m) { posted.push_back(m); };
    view_.statusTexts.clear();
    auto run = std::async(std::launch::async, [&] { return thread(window); });
    // Polls up to 6000 times at 10 ms, about a minute, so the cancel is sent while the thread is
    // inside the wait.
    for (int i = 0; i < 6000 && view_.LastStatus() != "正在等待其他客户端更新..."; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    downloader::RequestCancel();
    const bool ended = run.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!ended) other.Release();  // lets a thread that missed the cancel end
    ASSERT_TRUE(ended);
    EXPECT_EQ(run.get(), 1);
    EXPECT_TRUE(window.updateFailed);
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(downloader::ReadProgressSnapshot().status, "cancelled");
  }
  EXPECT_TRUE(Records().empty());
  EXPECT_FALSE(dir_.Exists(ClientFile("bin/zl_downloader.exe")));
  // Puts the retry delay back to 1000 ms so later tests do not wait a minute per retry.
  update::SetLockRetryDelayForTesting(1000);
}

// With every classic probe file present, the thread reports success without fetching. It clears an
// old updateFailed and leaves no downloader in bin.
TEST_F(PacksTest, ResourcePackThreadSkipsTheDownloadWhenTheClassicSetIsThere) {
  for (const char* name : app::ClassicProbeFiles())
    dir_.Write(ClientFile(name), "wdf");
  std::vector<update::WorkerMessage> posted;
  update::WorkerWindow window;
  window.post = [&](update::WorkerMessage m) { posted.push_back(m); };
  window.updateFailed = true;

  EXPECT_EQ(update::ResourcePackThread(window), 0);

  EXPECT_FALSE(window.updateFailed);
  EXPECT_THAT(posted, ElementsAre(update::kResourcePackFinished));
  EXPECT_THAT(view_.calls, ElementsAre("pack on", "updating", "bar:0", "status:资源包更新成功!",
                                       "bar:100", "pack off", "ready"));
  EXPECT_FALSE(dir_.Exists(ClientFile("bin/zl_downloader.exe")));
  EXPECT_TRUE(LockIsFree());
}

// The first run has no [JDRes] section, so its download fails with the retry message. The second
// run has a published ExpUrl and a planned installer. Each run posts one kResourcePackFinished.
TEST_F(PacksTest, ResourcePackThreadInstallsTheClassicPack) {
  const std::string name = "jdres_setup.exe";
  std::vector<update::WorkerMessage> posted;
  update::WorkerWindow window;
  window.post = [&](update::WorkerMessage m) { posted.push_back(m); };

  // No pack configured: the download fails.
  EXPECT_EQ(update::ResourcePackThread(window), 1);
  EXPECT_TRUE(window.updateFailed);
  EXPECT_EQ(view_.statusTexts.back(), "下载资料片失败，请重试。");

  ASSERT_TRUE(app::WriteSetting("update.ini", "JDRes", "ExpUrl", PublishInstaller(name)));
  PlanInstaller(name, "addon.wdf", 0);
  view_.statusTexts.clear();
  EXPECT_EQ(update::ResourcePackThread(window), 0);
  EXPECT_FALSE(window.updateFailed);
  EXPECT_THAT(view_.statusTexts, testing::Contains("开始下载资源包"));
  EXPECT_EQ(view_.statusTexts.back(), "资源包更新成功!");
  EXPECT_THAT(NewLog(), HasSubstr("开始下载资源包:Zerulan经典版资源包"));
  EXPECT_THAT(Records(), ElementsAre(ElementsAre(dir_ / "game client", name)));
  EXPECT_THAT(posted, ElementsAre(update::kResourcePackFinished, update::kResourcePackFinished));
  EXPECT_TRUE(LockIsFree());
}

}  // namespace
