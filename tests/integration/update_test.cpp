// The update run end to end: zp.exe in window mode on a sample client, its downloader fetching
// the archives from nginx, the patches applied to the client's files.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/files.h"
#include "os/named_mutex.h"
#include "os/paths.h"
#include "update/worker.h"
#include "update_fixture.h"

namespace integration {
namespace {

constexpr auto Archive = &SampleReleases::Archive;

namespace fs = std::filesystem;

constexpr const char* kUpToDate = "客户端已经是最新版本。";
constexpr const char* kWaitingForOther = "正在等待其他客户端更新...";

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// Polls `done` until it holds; false when it never did within the bound for a hung run.
template <typename Condition>
bool WaitUntil(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class UpdateRunTest : public UpdateFixture {
 protected:
  std::string AccessLog() const {
    return os::ReadWholeFile(nginx.StateDirectory() + "/access.log").value_or("");
  }
  // Takes the archive of release n off the mirror, in both places it is served from (its
  // torrent and seed stay), and puts it back.
  void HideArchive(int n) {
    fs::rename(server + "/" + Archive(n), dir / "hidden.zr");
    fs::rename(server + "/zuzod/" + Archive(n), dir / "hidden-zuzod.zr");
  }
  void ShowArchive(int n) {
    fs::rename(dir / "hidden-zuzod.zr", server + "/zuzod/" + Archive(n));
    fs::rename(dir / "hidden.zr", server + "/" + Archive(n));
  }
  // "[status] 开始下载 NAME" lines: the archives the run downloaded, in order.
  static std::vector<std::string> Downloads(const std::string& out) {
    std::vector<std::string> names;
    const std::string start = "开始下载 ";
    for (const auto& line : ViewLines(out, "status")) {
      if (line.rfind(start, 0) == 0) names.push_back(line.substr(start.size()));
    }
    return names;
  }
};

TEST_F(UpdateRunTest, InstalledVersionIsBroughtToTheNewestThroughEveryArchiveInOrder) {
  InstallClient(releases->Regular(0));
  for (int n = 1; n <= 3; ++n)
    PublishRegular(n);

  ProgramRun run;
  RunToEnd(run, StartWindow(run));
  const std::string out = run.Out();
  EXPECT_EQ(run.ExitCode(), 0) << run.Transcript();
  EXPECT_EQ(Downloads(out), (std::vector<std::string>{Archive(1), Archive(2), Archive(3)}));
  // Labelled once while downloading and once while applying, each time in list order.
  EXPECT_EQ(ViewLines(out, "patch"), (std::vector<std::string>{Archive(1), Archive(2), Archive(3),
                                                               Archive(1), Archive(2), Archive(3)}))
      << out;
  EXPECT_TRUE(HasStatus(out, kUpToDate)) << out;
  EXPECT_EQ(ViewLines(out, "progress").back(), "100%");

  const std::string log = AccessLog();
  for (int n = 1; n <= 3; ++n) {
    // Fetched by the downloader: its torrent from the seed path, the archive in byte ranges.
    EXPECT_NE(log.find("zuzod/" + Archive(n) + ".data HTTP/1.1\" 20"), std::string::npos) << log;
    EXPECT_NE(log.find("\"GET /" + Archive(n) + " HTTP/1.1\" 206"), std::string::npos) << log;
    EXPECT_TRUE(FileHolds(client + "/download/" + Archive(n),
                          os::ReadWholeFile(server + "/" + Archive(n)).value_or("")))
        << Archive(n);
  }
  const Tree expected = AfterUpdate(releases->Regular(3));
  EXPECT_NE(expected.at("update.ini").find("FixVersion=0\r\n"), std::string::npos);
  EXPECT_EQ(ClientDifferences(expected), "");
}

TEST_F(UpdateRunTest, NothingNewerTakesNoLockAndDownloadsNothing) {
  InstallClient(releases->Regular(3));
  for (int n = 1; n <= 3; ++n)
    PublishRegular(n);
  // Held by the test: a run that asked for the update lock would wait for it.
  os::NamedMutex lock;
  ASSERT_EQ(lock.Create(update::UpdateLockName(client + "/")), os::NamedMutex::Result::kCreated);

  ProgramRun run;
  ASSERT_TRUE(StartWindow(run)) << run.Error();
  EXPECT_FALSE(run.WaitForOutput(kWaitingForOther)) << run.Transcript();
  lock.Close();  // lets a run that did ask go on, so that it ends
  RunToEnd(run, true);
  EXPECT_EQ(run.ExitCode(), 0) << run.Transcript();
  EXPECT_TRUE(HasStatus(run.Out(), kUpToDate)) << run.Out();
  EXPECT_EQ(Downloads(run.Out()), std::vector<std::string>{});
  EXPECT_FALSE(os::IsDirectory(client + "/download"));
  // Not even FixVersion is touched: the apply phase did not run.
  EXPECT_EQ(ClientDifferences(releases->Regular(3)), "");
}

TEST_F(UpdateRunTest, SubVersionIsBackedUpAndAppliedThenRestoredBeforeTheNextPatch) {
  InstallClient(releases->Regular(3));
  for (int n = 1; n <= 3; ++n)
    PublishRegular(n);
  PublishSubVersion(3, 3);

  ProgramRun first;
  RunToEnd(first, StartWindow(first, 3));
  EXPECT_EQ(first.ExitCode(), 0) << first.Transcript();
  EXPECT_EQ(Downloads(first.Out()), std::vector<std::string>{Archive(3) + ".3"});
  EXPECT_TRUE(HasStatus(first.Out(), "正在备份文件...")) << first.Out();
  // The sub-version's update.ini comes last and whole, after FixVersion was reset.
  EXPECT_EQ(ClientDifferences(releases->SubVersion(3, 3), {"data"}), "");
  // The backup holds the files the sub-version changes as they were before it, and their list.
  const Tree before = AfterUpdate(releases->Regular(3));
  Tree backup = ReadTree(client + "/data");
  const std::string checkList = backup["checkinfo.lst"];
  backup.erase("checkinfo.lst");
  EXPECT_EQ(JoinLines(TreeDifferences({{"shape.wdf", before.at("shape.wdf")},
                                       {"magic.wdf", before.at("magic.wdf")},
                                       {"update.ini", before.at("update.ini")}},
                                      backup)),
            "");
  for (const char* name : {"shape.wdf", "magic.wdf", "update.ini"}) {
    const std::string line =
        std::string(name) + " " + std::to_string(before.at(name).size()) + "\r\n";
    EXPECT_NE(checkList.find(line), std::string::npos) << name << " in\n" << checkList;
  }

  // A regular release later: the sub-version is taken off first, then the patch applied.
  PublishRegular(4);
  ProgramRun second;
  RunToEnd(second, StartWindow(second));
  EXPECT_EQ(second.ExitCode(), 0) << second.Transcript();
  EXPECT_EQ(Downloads(second.Out()), std::vector<std::string>{Archive(4)});
  const std::string out = second.Out();
  const auto restoring = out.find("[status] 正在恢复备份文件...");
  const auto applying = out.find("[status] 解压 ");
  EXPECT_NE(restoring, std::string::npos) << out;
  EXPECT_LT(restoring, applying) << out;
  EXPECT_EQ(ClientDifferences(AfterUpdate(releases->Regular(4))), "");  // no "data" left either
}

TEST_F(UpdateRunTest, SecondLauncherWaitsForTheFirstThenFindsNothingToDo) {
  InstallClient(releases->Regular(0));
  PublishRegular(1);
  // The first launcher stays in its download, holding the lock, until the archive is back.
  HideArchive(1);
  ProgramRun first;
  ASSERT_TRUE(StartWindow(first)) << first.Error();
  ASSERT_TRUE(first.WaitForOutput("[status] 开始下载 " + Archive(1))) << first.Transcript();

  ProgramRun second;
  ASSERT_TRUE(StartWindow(second)) << second.Error();
  EXPECT_TRUE(second.WaitForOutput(std::string("[status] ") + kWaitingForOther))
      << second.Transcript();
  ShowArchive(1);

  RunToEnd(first, true);
  RunToEnd(second, true);
  EXPECT_EQ(first.ExitCode(), 0) << first.Transcript();
  EXPECT_EQ(second.ExitCode(), 0) << second.Transcript();
  EXPECT_EQ(Downloads(first.Out()), std::vector<std::string>{Archive(1)});
  EXPECT_EQ(Downloads(second.Out()), std::vector<std::string>{}) << second.Out();
  EXPECT_TRUE(HasStatus(second.Out(), kUpToDate)) << second.Out();
  EXPECT_EQ(ClientDifferences(AfterUpdate(releases->Regular(1))), "");
}

TEST_F(UpdateRunTest, DownloadStalledByTheMirrorGoesOnOnceTheArchiveIsBack) {
  InstallClient(releases->Regular(0));
  PublishRegular(1);
  HideArchive(1);

  ProgramRun run;
  ASSERT_TRUE(StartWindow(run)) << run.Error();
  // The torrent and seed came; the parts do not: no speed, no remaining time.
  ASSERT_TRUE(run.WaitForOutput("剩余时间: 不确定")) << run.Transcript();
  // While the launcher shows the stall, the downloader goes on asking the mirror.
  const std::string refused = "\"GET /" + Archive(1) + " HTTP/1.1\" 404";
  const std::size_t seen = Count(AccessLog(), refused);
  EXPECT_TRUE(WaitUntil([&] { return Count(AccessLog(), refused) > seen; }));
  ShowArchive(1);
  RunToEnd(run, true);

  const std::string out = run.Out();
  EXPECT_EQ(run.ExitCode(), 0) << run.Transcript();
  EXPECT_TRUE(HasStatus(out, "下载: 0.00kB/s  剩余时间: 不确定 (0.00%)")) << out;
  EXPECT_TRUE(HasStatus(out, kUpToDate)) << out;
  EXPECT_EQ(ClientDifferences(AfterUpdate(releases->Regular(1))), "");
}

TEST_F(UpdateRunTest, TorrentThatCannotBeFetchedFailsTheRunWithTheDownloadersError) {
  InstallClient(releases->Regular(0));
  PublishRegular(1);
  ASSERT_TRUE(fs::remove(server + "/zuzod/" + Archive(1) + ".data"));

  ProgramRun run;
  RunToEnd(run, StartWindow(run));
  EXPECT_EQ(run.ExitCode(), 1) << run.Transcript();
  EXPECT_TRUE(HasStatus(run.Out(), "下载任务配置文件失败，请确保网络通畅。")) << run.Out();
  // Without a terminal the retry question is answered Cancel.
  EXPECT_NE(run.Err().find("更新发生错误，是否重试？取消将退出游戏"), std::string::npos)
      << run.Err();
  EXPECT_FALSE(HasStatus(run.Out(), kUpToDate));
  EXPECT_EQ(ClientDifferences(releases->Regular(0)), "");
}

}  // namespace
}  // namespace integration
