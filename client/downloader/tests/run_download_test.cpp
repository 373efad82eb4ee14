// RunP2PDownload with the real zl_downloader.exe carried inside the launcher, against nginx.
#include <sys/stat.h>

#include <future>
#include <string>
#include <vector>

#include "core/startup_state.h"
#include "doubles/doubles.h"
#include "downloader/download_view.h"
#include "downloader/downloader_control.h"
#include "run_download_fixture.h"

namespace {

using namespace download_testing;

TEST_F(RunDownload, DownloadsThePublishedSetAndEndsInState15) {
  Publish(false);
  ASSERT_TRUE(nginx.Start(dir / "www")) << nginx.Error();
  // Resume data of an earlier job is removed first.
  dir.Write("download/P2PUpdater_Info/zl.Download_Info_Data", "stale resume data");

  const bool failed = downloader::RunP2PDownload(nginx.Url("/zl.torrent"), dir / "download/");

  EXPECT_FALSE(failed);
  ExpectDownloaded();
  EXPECT_FALSE(downloader::IsDownloaderRunning());
  ASSERT_FALSE(view.SizeLabels().empty());
  EXPECT_EQ(view.SizeLabels().front(), "未知大小");
  // The second of two patches is complete: the whole bar.
  ASSERT_FALSE(view.Bars().empty());
  EXPECT_EQ(view.Bars().back(), 100);
  EXPECT_EQ(downloader::ReadProgressSnapshot().progress, 100);
  for (const std::string& text : view.StatusTexts())
    EXPECT_EQ(text.find("失败"), std::string::npos) << text;

  // The program written into bin is the embedded one, runnable.
  EXPECT_TRUE(dir.Read("bin/zl_downloader.exe") == downloader::EmbeddedDownloader());
  struct stat info {};
  ASSERT_EQ(stat((dir / "bin/zl_downloader.exe").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(RunDownload, ATorrentThatCannotBeFetchedFailsWithTheDownloadersErrorText) {
  dir.Write("www/index.html", "nothing published");
  ASSERT_TRUE(nginx.Start(dir / "www")) << nginx.Error();

  const bool failed = downloader::RunP2PDownload(nginx.Url("/missing.torrent"), dir / "download/");

  EXPECT_TRUE(failed);
  EXPECT_FALSE(downloader::IsDownloaderRunning());
  ASSERT_FALSE(view.StatusTexts().empty());
  EXPECT_EQ(view.StatusTexts().back(), "获取种子MD5失败下载任务配置文件失败，请确保网络通畅。");
}

// A download that stays in progress: the torrent and the seed trickle in for a few seconds
// (the launcher polls all along), then the files trickle in from their mirror.
struct TrickledDownload : RunDownload {
  doubles::NginxServer mirror;

  void SetUp() override {
    RunDownload::SetUp();
    doubles::NginxServer::Options slowFiles;
    slowFiles.root = dir / "www";
    slowFiles.extraServerConfig = "limit_rate 1k;";
    ASSERT_TRUE(mirror.Start(slowFiles)) << mirror.Error();
    torrentHttp = {{mirror.Url("/"), 1}};
    Publish(false, "meta");
    doubles::NginxServer::Options slowMeta;
    slowMeta.root = dir / "meta";
    slowMeta.extraServerConfig = "limit_rate 1k;";
    ASSERT_TRUE(nginx.Start(slowMeta)) << nginx.Error();
    StartJob(nginx.Url("/zl.torrent"), dir / "download/");
  }

  // The polls that showed the download's own figures.
  std::size_t DownloadingTexts() const {
    std::size_t n = 0;
    for (const std::string& text : view.StatusTexts())
      n += text.starts_with("下载: ") ? 1 : 0;
    return n;
  }
};

// Before the files are registered the downloader answers 100 % of nothing; the job shows none
// of it, and the bar starts where this patch starts (patch 2 of 2: half the bar).
TEST_F(TrickledDownload, TheProgressStartsFromTheRegisteredFiles) {
  ASSERT_TRUE(WaitFor([&] { return DownloadingTexts() >= 3; }));
  const auto bars = view.Bars();
  ASSERT_FALSE(bars.empty());
  for (int bar : bars)
    EXPECT_LT(bar, 100);
  for (const std::string& text : view.StatusTexts())
    EXPECT_EQ(text.find("(100.00%)"), std::string::npos) << text;
  for (const std::string& label : view.SizeLabels())
    EXPECT_NE(label, "大小:0.00 MB");
  EXPECT_LT(downloader::ReadProgressSnapshot().progress, 100);
}

// The platform cancels while the files come in: the job ends at once, the downloader with it,
// and the job has failed.
TEST_F(TrickledDownload, ACancelEndsADownloadInProgress) {
  ASSERT_TRUE(WaitFor([] { return downloader::ReadProgressSnapshot().status == "downloading"; }));
  downloader::RequestCancel();  // from this thread, as the platform link would

  ASSERT_EQ(job.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
  EXPECT_TRUE(job.get());
  EXPECT_FALSE(downloader::IsDownloaderRunning());
  EXPECT_NE(dir.Read("download/data/big.bin"), files["data\\big.bin"]);
  // The cancel stays until the next run clears it: a job asked for meanwhile does not start.
  EXPECT_TRUE(downloader::RunP2PDownload(nginx.Url("/zl.torrent"), dir / "download/"));
  EXPECT_FALSE(downloader::IsDownloaderRunning());
}

// The command line as the started program sees it, through the recorder double. Blanks, quotes
// and backslashes in the job stay inside their values, so the launcher's own options (the
// channel port last of all) are the ones the program gets.
TEST_F(RunDownload, StartDownloaderPassesTheJobAndTheChannelPort) {
  struct Case {
    std::string url;
    std::string directory;
    std::vector<std::string> options;  // before "-InteractivePort"
  };
  const auto job = [](const std::string& directory, const std::string& httpUrl,
                      const std::string& torrent) {
    return std::vector<std::string>{"-Dir",     directory,
                                    "-HttpUrl", httpUrl,
                                    "-Torrent", torrent,
                                    "-Mode",    "-HttpThread",
                                    "4",        "-P2PUploadThread",
                                    "6",        "-P2PUploadListSize",
                                    "12",       "-DownloadLimit",
                                    "1000000",  "-UploadLimit",
                                    "1000000",  "-DeleteDownloadInfo"};
  };
  const std::string downLoad = dir / "down load/";
  const std::string quoted = dir / "a \"b\\\" -InteractivePort 4444/";
  const Case cases[] = {
      {"http://h/zuzod/p/x.data", downLoad, job(downLoad, "http://h/zuzod/p", "x.data")},
      {"no-slash.data", downLoad, {}},
      {"http://h/p -InteractivePort 4444/x.data", downLoad,
       job(downLoad, "http://h/p -InteractivePort 4444", "x.data")},
      {"http://h/a\"b/x \"-Mode\" download.data", downLoad,
       job(downLoad, "http://h/a\"b", "x \"-Mode\" download.data")},
      {"http://h/a\\\\\" -InteractivePort 4444/t\\", downLoad,
       job(downLoad, "http://h/a\\\\\" -InteractivePort 4444", "t\\")},
      {"http://h/p/x.data", quoted, job(quoted, "http://h/p", "x.data")},
      {"http://h/p/-InteractivePort", downLoad, {}},  // would read as an option: no job at all
  };
  for (const Case& c : cases) {
    const std::string record = dir / "record.txt";
    os::DeleteFile(record);
    doubles::ScopedEnv recordFile("ZP_RECORD_FILE", record);
    downloader::DownloaderOptions options;
    options.descriptionUrl = c.url;
    options.targetDirectory = c.directory;
    options.HttpThread = 4;
    downloader::StartDownloader(doubles::kRecorder, options);
    ASSERT_TRUE(WaitFor([] { return !downloader::IsDownloaderRunning(); })) << c.url;

    const auto records = doubles::ReadRecords(record);
    ASSERT_EQ(records.size(), 1u) << c.url;
    const std::vector<std::string>& fields = records.front();
    ASSERT_GE(fields.size(), 3u) << c.url;
    std::vector<std::string> expected = {fields.front()};  // the current directory
    expected.insert(expected.end(), c.options.begin(), c.options.end());
    expected.push_back("-InteractivePort");
    expected.push_back(fields.back());
    EXPECT_EQ(fields, expected) << c.url;
    EXPECT_GT(std::stoi(fields.back()), 0) << c.url;
    // The channel stays open for the job's polls; nobody answers on it here.
    downloader::DownloaderStatus status;
    downloader::PollDownloaderStatus(status);
    EXPECT_EQ(status.state, 0);
  }
}

TEST_F(RunDownload, LaterExtractionsReuseTheFileThere) {
  std::string path;
  ASSERT_TRUE(downloader::ExtractDownloader(path));
  EXPECT_EQ(path, dir / "bin/zl_downloader.exe");
  dir.Write("bin/zl_downloader.exe", "stale");
  ASSERT_TRUE(downloader::ExtractDownloader(path));
  EXPECT_EQ(dir.Read("bin/zl_downloader.exe"), "stale");
  ASSERT_TRUE(os::DeleteFile(path));
  ASSERT_TRUE(downloader::ExtractDownloader(path));
  EXPECT_TRUE(dir.Read("bin/zl_downloader.exe") == downloader::EmbeddedDownloader());
  // Without a bin folder nothing can be written; the path is still set.
  app::clientDir = dir / "elsewhere/";
  path.clear();
  EXPECT_FALSE(downloader::ExtractDownloader(path));
  EXPECT_EQ(path, dir / "elsewhere/bin/zl_downloader.exe");
}

}  // namespace
