// The update run in this process against real nginx, zptool-published patches and the embedded
// zl_downloader.exe: the patch-list failure box, the lazy update lock, the wait for another
// launcher, the download and apply order and what the run writes afterwards.
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.h"
#include "client_dir_fixture.h"
#include "core/settings.h"
#include "core/startup_state.h"
#include "core/user_prompt.h"
#include "doubles/doubles.h"
#include "doubles/nginx_server.h"
#include "downloader/cancel.h"
#include "downloader/download_view.h"
#include "os/files.h"
#include "os/unique_fd.h"
#include "package/name_id.h"
#include "patch/patch_ui.h"
#include "scripted_server.h"
#include "update/update_run.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::TempDir;

// Collects the view's calls from the worker thread.
class RecordingView : public downloader::DownloadView {
 public:
  void SetStatusText(const std::string& text) override {
    std::lock_guard<std::mutex> guard(lock_);
    statuses_.push_back(text);
  }
  void SetPatchName(const std::string& text) override {
    std::size_t shown = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      patchNames_.push_back(text);
      shown = static_cast<std::size_t>(std::count(patchNames_.begin(), patchNames_.end(), text));
    }
    if (text == cancelAt_ && shown == cancelAtTime_) downloader::RequestCancel();
  }
  // Cancels the run when `name` is shown for the `time`th time (the download phase shows each
  // patch once, the apply phase again just before applying it).
  void CancelAt(const std::string& name, std::size_t time) {
    cancelAt_ = name;
    cancelAtTime_ = time;
  }
  std::vector<std::string> Statuses() {
    std::lock_guard<std::mutex> guard(lock_);
    return statuses_;
  }
  std::vector<std::string> PatchNames() {
    std::lock_guard<std::mutex> guard(lock_);
    return patchNames_;
  }
  // Waits (a minute at most) until the last status shown is `text`; true once it is.
  bool WaitForStatus(const std::string& text) {
    for (int i = 0; i < 6000; ++i) {
      const auto statuses = Statuses();
      if (!statuses.empty() && statuses.back() == text) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> statuses_;
  std::vector<std::string> patchNames_;
  std::string cancelAt_;
  std::size_t cancelAtTime_ = 0;
};

// Runs a program with its output dropped and waits for it; its exit code.
int RunQuietly(const std::string& commandLine) {
  os::UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  os::Process::Options options;
  options.commandLine = commandLine;
  options.stdoutFd = null.Get();
  auto process = os::Process::Start(options);
  null.Reset();
  if (!process || !process->Wait(-1)) return -1;
  return process->ExitCode().value_or(-1);
}

class UpdateRunTest : public app_testing::ClientDirTest {
 protected:
  void SetUp() override {
    ClientDirTest::SetUp();
    ASSERT_TRUE(nginx_.Start(server_.Path())) << nginx_.Error();
    app::downloadDir = app::clientDir + "download/";
    app::clientType = app::kClassicResources;
    app::SetPrompter(&prompter_);
    downloader::SetDownloadView(&view_);
    patch::Delays() = {std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                       std::chrono::milliseconds(0)};
    update::SetLockRetryDelayForTesting(50);
    window_.post = [this](update::WorkerMessage message) { posted_.push_back(message); };
  }
  void TearDown() override {
    downloader::ClearCancel();
    update::SetLockRetryDelayForTesting(1000);
    patch::Delays() = {};
    downloader::SetDownloadView(nullptr);
    app::SetPrompter(nullptr);
    ClientDirTest::TearDown();
  }

  std::string Url(const std::string& path) const { return nginx_.Url(path); }

  // update.ini as a client of `version` has it, pointing at this test's server.
  std::string UpdateIni(const std::string& version) const {
    return "[Setting]\r\nVersion=" + version +
           "\r\nSubVersion=0\r\nUpdateURL=" + Url("/patch_list.txt") +
           "\r\nServerList=" + Url("/server.ini") + "\r\nNoteFile=" + Url("/note.txt") +
           "\r\nFixURL=" + Url("/fix.ini") + "\r\n";
  }

  // A client tree of `version` under trees/<version>: the version files, a package that every
  // release changes and one file over a megabyte.
  std::string Tree(const std::string& version, int generation) {
    const std::string root = "trees/" + version + "/";
    trees_.Write(root + "update.ini", UpdateIni(version));
    trees_.Write(root + "res.ini", "[Setting]\r\nVersion=" + version);
    trees_.Write(root + "item.wdf", "item of generation " + std::to_string(generation));
    std::string big(1200000, 'a');
    for (std::size_t i = 0; i < big.size(); i += 997)
      big[i] = static_cast<char>('a' + generation);
    trees_.Write(root + "data/big.dat", big);
    return trees_ / root;
  }

  void Publish(const std::string& version, const std::string& oldTree, const std::string& newTree) {
    const std::string command = os::QuoteWindowsArgument(ZP_ZPTOOL) + " publish --root " +
                                os::QuoteWindowsArgument(server_.Path()) + " --url " + Url("") +
                                " --version " + version + " " + os::QuoteWindowsArgument(oldTree) +
                                " " + os::QuoteWindowsArgument(newTree);
    ASSERT_EQ(RunQuietly(command), 0) << command;
  }

  // Installs the tree as the client.
  void Install(const std::string& tree) {
    for (const char* name : {"update.ini", "res.ini", "item.wdf", "data/big.dat"}) {
      dir_.Write(name, os::ReadWholeFile(tree + name).value_or(""));
    }
    server_.Write("server.ini", "[Server]\r\n");
    server_.Write("note.txt", "notice\r\n");
    server_.Write("fix.ini", "[UpdateFix]\r\n");
  }

  TempDir server_, trees_, runtime_;
  doubles::ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.Path()};
  doubles::ScopedChdir cwd_{dir_.Path()};
  doubles::NginxServer nginx_;
  app::ScriptedPrompter prompter_;
  RecordingView view_;
  update::WorkerWindow window_;
  std::vector<update::WorkerMessage> posted_;
};

TEST_F(UpdateRunTest, DownloadsAndAppliesEveryNewerPatchInListOrder) {
  const std::string v100 = Tree("1.0.0", 0);
  const std::string v101 = Tree("1.0.1", 1);
  const std::string v102 = Tree("1.0.2", 2);
  Publish("1.0.1", v100, v101);
  Publish("1.0.2", v101, v102);
  Install(v100);
  dir_.Write("temppatch/leftover", "x");

  EXPECT_EQ(update::UpdateThread(window_), 0);
  EXPECT_FALSE(window_.updateFailed);
  EXPECT_THAT(posted_, testing::ElementsAre(update::kUpdateFinished));
  EXPECT_FALSE(window_.updateMutex.Held());  // released at the end

  EXPECT_THAT(view_.PatchNames(), testing::ElementsAre("patch1.0.1.zr", "patch1.0.2.zr",
                                                       "patch1.0.1.zr", "patch1.0.2.zr"));
  const auto statuses = view_.Statuses();
  EXPECT_THAT(statuses, Contains("开始下载 patch1.0.1.zr"));
  EXPECT_THAT(statuses, Contains("开始下载 patch1.0.2.zr"));
  for (const char* name : {"item.wdf", "data/big.dat", "res.ini"}) {
    EXPECT_EQ(dir_.Read(name), os::ReadWholeFile(v102 + name).value_or("?")) << name;
  }
  EXPECT_EQ(app::ReadVersionFile("update.ini"), app::PackVersion("1.0.2"));
  EXPECT_EQ(app::ReadSetting("update.ini", "Setting", "FixVersion", "missing"), "0");
  EXPECT_FALSE(dir_.Exists("temppatch"));              // no sub-version asked: the leftovers go
  EXPECT_TRUE(dir_.Exists("download/patch1.0.1.zr"));  // the archives stay
  EXPECT_EQ(downloader::ReadProgressSnapshot().progress, 100);
  EXPECT_TRUE(prompter_.Questions().empty());
}

// The platform's cancel, as each phase reaches it: the run stops at the next safe point, lets the
// update lock go, and ends failed with the snapshot saying "cancelled".
class UpdateCancelTest : public UpdateRunTest {
 protected:
  void SetUp() override {
    UpdateRunTest::SetUp();
    v100_ = Tree("1.0.0", 0);
    v101_ = Tree("1.0.1", 1);
    v102_ = Tree("1.0.2", 2);
    Publish("1.0.1", v100_, v101_);
    Publish("1.0.2", v101_, v102_);
    Install(v100_);
  }

  void ExpectCancelled(int result) {
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(window_.updateFailed);
    EXPECT_THAT(posted_, testing::ElementsAre(update::kUpdateFinished));
    EXPECT_FALSE(window_.updateMutex.Held());
    EXPECT_EQ(downloader::ReadProgressSnapshot().status, "cancelled");
    // Another launcher can take the lock now.
    update::WorkerWindow other;
    EXPECT_EQ(other.updateMutex.Create(update::UpdateLockName(app::clientDir)),
              os::NamedMutex::Result::kCreated);
  }

  std::string v100_, v101_, v102_;
};

TEST_F(UpdateCancelTest, BetweenPatchDownloadsNothingIsApplied) {
  view_.CancelAt("patch1.0.2.zr", 1);  // the second download is about to start
  ExpectCancelled(update::UpdateThread(window_));
  EXPECT_TRUE(dir_.Exists("download/patch1.0.1.zr"));
  EXPECT_FALSE(dir_.Exists("download/patch1.0.2.zr"));
  EXPECT_EQ(dir_.Read("item.wdf"), "item of generation 0");
  EXPECT_EQ(app::ReadVersionFile("update.ini"), app::PackVersion("1.0.0"));
}

TEST_F(UpdateCancelTest, WhileApplyingTheArchiveInHandIsFinishedAndTheNextIsNot) {
  view_.CancelAt("patch1.0.1.zr", 2);  // the first archive is about to be applied
  ExpectCancelled(update::UpdateThread(window_));
  for (const char* name : {"item.wdf", "data/big.dat"}) {
    EXPECT_EQ(dir_.Read(name), os::ReadWholeFile(v101_ + name).value_or("?")) << name;
  }
  EXPECT_EQ(app::ReadVersionFile("update.ini"), app::PackVersion("1.0.1"));
  EXPECT_EQ(app::ReadVersionFile("res.ini"), app::PackVersion("1.0.1"));
  EXPECT_THAT(view_.PatchNames(),
              testing::ElementsAre("patch1.0.1.zr", "patch1.0.2.zr", "patch1.0.1.zr"));

  // The next run goes on from 1.0.1.
  view_.CancelAt("", 0);
  posted_.clear();
  EXPECT_EQ(update::UpdateThread(window_), 0);
  EXPECT_EQ(app::ReadVersionFile("update.ini"), app::PackVersion("1.0.2"));
  EXPECT_EQ(dir_.Read("item.wdf"), os::ReadWholeFile(v102_ + "item.wdf").value_or("?"));
}

TEST_F(UpdateCancelTest, WhileWaitingForAnotherLauncher) {
  doubles::SlotHolder other;
  ASSERT_TRUE(other.Start({update::UpdateLockName(app::clientDir)}));
  update::SetLockRetryDelayForTesting(60000);  // only the cancel can end a wait this long

  auto run = std::async(std::launch::async, [this] { return update::UpdateThread(window_); });
  ASSERT_TRUE(view_.WaitForStatus("正在等待其他客户端更新..."));
  downloader::RequestCancel();  // from this thread, as the platform link would

  const bool ended = run.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!ended) other.Release();  // lets a run that missed the cancel end
  ASSERT_TRUE(ended);
  EXPECT_EQ(run.get(), 1);
  EXPECT_TRUE(window_.updateFailed);
  EXPECT_FALSE(window_.updateMutex.Held());
  EXPECT_EQ(downloader::ReadProgressSnapshot().status, "cancelled");
  EXPECT_FALSE(dir_.Exists("download"));
}

TEST_F(UpdateRunTest, AllFourListAddressesFailingGiveOneBoxWithTheLastError) {
  Install(Tree("1.0.0", 0));
  // Three addresses the server answers with 404, the last one refuses the connection: the box
  // names the last attempt's error only.
  app::WriteSetting("update.ini", "Setting", "UpdateURL", Url("/missing1.txt"));
  app::WriteSetting("update.ini", "Setting", "UpdateURL2", Url("/missing2.txt"));
  app::WriteSetting("update.ini", "Setting", "UpdateURL3", Url("/missing3.txt"));
  app::WriteSetting("update.ini", "Setting", "UpdateURL4", "http://127.0.0.1:1/list.txt");
  app::launchParameters.requestedSubVersion = 2;  // an update is due without a list

  EXPECT_EQ(update::UpdateThread(window_), 1);
  EXPECT_TRUE(window_.updateFailed);
  EXPECT_THAT(posted_, testing::ElementsAre(update::kUpdateFinished));
  const auto questions = prompter_.Questions();
  ASSERT_EQ(questions.size(), 1u);
  const std::string& text = questions[0].text;
  const std::string message = text.substr(0, text.find("\n\n"));
  EXPECT_EQ(text, app::FormatUpdateFailure(message, 11));
  // The refused connection of the last attempt, not the 404 of the earlier ones.
  EXPECT_THAT(message, testing::StartsWith("获取更新列表失败，"));
  EXPECT_GT(message.size(), std::string("获取更新列表失败，").size());
  EXPECT_THAT(message, Not(HasSubstr("404")));
}

TEST_F(UpdateRunTest, ALongListErrorIsCutBetweenCharacters) {
  Install(Tree("1.0.0", 0));
  // The status text makes the message longer than 255 bytes, and byte 255 falls inside a
  // three-byte character.
  std::string reason;
  for (int i = 0; i < 80; ++i)
    reason += "错";
  http_testing::ScriptedServer server(
      http_testing::ScriptedServer::Reply("HTTP/1.1 404 " + reason + "\r\n\r\n"));
  ASSERT_TRUE(server.ok()) << server.error();
  for (const char* key : {"UpdateURL", "UpdateURL2", "UpdateURL3", "UpdateURL4"})
    app::WriteSetting("update.ini", "Setting", key, server.Url("/list.txt"));
  app::launchParameters.requestedSubVersion = 2;  // an update is due without a list

  EXPECT_EQ(update::UpdateThread(window_), 1);
  const auto questions = prompter_.Questions();
  ASSERT_EQ(questions.size(), 1u);
  const std::string& text = questions[0].text;
  // 27 + 5 bytes before the reason, then as many whole characters as fit in 255 bytes.
  EXPECT_EQ(text.substr(0, text.find("\n\n")),
            "获取更新列表失败， 404 " + reason.substr(0, 74 * 3));
}

TEST_F(UpdateRunTest, NothingNewerTakesNoLockAndStillEnds) {
  const std::string v100 = Tree("1.0.0", 0);
  const std::string v101 = Tree("1.0.1", 1);
  Publish("1.0.1", v100, v101);
  Install(v101);
  // Another launcher holds the lock: a run that tried to take it would wait for ever.
  doubles::SlotHolder other;
  ASSERT_TRUE(other.Start({update::UpdateLockName(app::clientDir)}));

  auto run = std::async(std::launch::async, [this] { return update::UpdateThread(window_); });
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(run.get(), 0);
  EXPECT_THAT(posted_, testing::ElementsAre(update::kUpdateFinished));
  EXPECT_THAT(view_.Statuses(), Not(Contains("正在等待其他客户端更新...")));
  EXPECT_THAT(view_.Statuses(), Not(Contains("正在获取更新列表...")));  // no download phase
  EXPECT_FALSE(dir_.Exists("download"));
}

TEST_F(UpdateRunTest, WaitsForAnotherLauncherThenChecksAgain) {
  const std::string v100 = Tree("1.0.0", 0);
  const std::string v101 = Tree("1.0.1", 1);
  Publish("1.0.1", v100, v101);
  Install(v100);
  doubles::SlotHolder other;
  ASSERT_TRUE(other.Start({update::UpdateLockName(app::clientDir)}));

  auto run = std::async(std::launch::async, [this] { return update::UpdateThread(window_); });
  ASSERT_TRUE(view_.WaitForStatus("正在等待其他客户端更新..."));
  // The other launcher brings the client to 1.0.1 and lets go.
  Install(v101);
  other.Release();

  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(run.get(), 0);
  EXPECT_THAT(view_.Statuses(), Not(Contains("正在获取更新列表...")));
  EXPECT_FALSE(dir_.Exists("download/patch1.0.1.zr"));
}

TEST_F(UpdateRunTest, ALocationWithoutSlashEndsTheDownloadPhaseAtThatEntry) {
  const std::string v100 = Tree("1.0.0", 0);
  const std::string v101 = Tree("1.0.1", 1);
  Publish("1.0.1", v100, v101);
  server_.Write("patch_list.txt", server_.Read("patch_list.txt") + "1.0.2 patch1.0.2.zr\r\n");
  Install(v100);
  app::RefreshCachedVersions();

  EXPECT_EQ(update::DownloadPhase(), update::kDownloadFailed);
  ASSERT_EQ(update::UpdatePlan().size(), 2u);
  EXPECT_TRUE(dir_.Exists("download/patch1.0.1.zr"));
  EXPECT_EQ(dir_.Read("item.wdf"), "item of generation 0");  // nothing applied
}

TEST_F(UpdateRunTest, ASubVersionAskedForAtTheNewestVersionPlansOnlyItsArchive) {
  const std::string v100 = Tree("1.0.0", 0);
  const std::string v101 = Tree("1.0.1", 1);
  Publish("1.0.1", v100, v101);
  Install(v101);
  app::RefreshCachedVersions();
  app::launchParameters.requestedSubVersion = 3;
  // Published beside nothing: the download of the sub-version archive fails, but the plan shows
  // where it was looked for.
  EXPECT_EQ(update::DownloadPhase(), update::kDownloadFailed);
  ASSERT_EQ(update::UpdatePlan().size(), 1u);
  EXPECT_EQ(update::UpdatePlan()[0].location, Url("/patch1.0.1.zr.3"));
  EXPECT_EQ(update::UpdatePlan()[0].subVersion, 3);

  // Without a sub-version asked and nothing newer there is nothing to download.
  app::launchParameters.requestedSubVersion = -1;
  EXPECT_EQ(update::DownloadPhase(), update::kNothingToDownload);
  EXPECT_TRUE(update::UpdatePlan().empty());
}

TEST_F(UpdateRunTest, CountUpdateBytesAddsTheArchivesStillToFetch) {
  const std::string v100 = Tree("1.0.0", 0);
  const std::string v101 = Tree("1.0.1", 1);
  const std::string v102 = Tree("1.0.2", 2);
  Publish("1.0.1", v100, v101);
  Publish("1.0.2", v101, v102);
  const auto size = [this](const char* name) {
    return static_cast<int>(os::ReadWholeFile(server_ / name).value_or("").size());
  };
  Install(v100);
  EXPECT_EQ(update::CountUpdateBytes(), size("patch1.0.1.zr") + size("patch1.0.2.zr"));
  Install(v101);
  EXPECT_EQ(update::CountUpdateBytes(), size("patch1.0.2.zr"));
  Install(v102);
  EXPECT_EQ(update::CountUpdateBytes(), 0);
  EXPECT_FALSE(dir_.Exists("download"));  // a question only: nothing is downloaded
}

TEST(UpdateLockName, HashesTheDirectoryAsStoredAndFormatsItSigned) {
  for (const std::string dir : {"/games/Zerulan/", "/games/zerulan/", "/games/zerulan"}) {
    const auto hash = static_cast<std::int32_t>(package::PathHash(dir));
    EXPECT_EQ(update::UpdateLockName(dir), "zrln_update_" + std::to_string(hash)) << dir;
  }
  // Hashes with the high bit set give negative numbers, as a signed "%d" prints them.
  bool sawNegative = false;
  for (int i = 0; i < 64 && !sawNegative; ++i) {
    const std::string dir = "/games/client" + std::to_string(i) + "/";
    sawNegative = update::UpdateLockName(dir).starts_with("zrln_update_-");
  }
  EXPECT_TRUE(sawNegative);
  // Case and the trailing separator matter: each spelling is its own lock.
  EXPECT_NE(update::UpdateLockName("/games/Zerulan/"), update::UpdateLockName("/games/zerulan/"));
  EXPECT_NE(update::UpdateLockName("/games/zerulan/"), update::UpdateLockName("/games/zerulan"));
}

}  // namespace
