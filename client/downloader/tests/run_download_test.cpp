// RunP2PDownload with the real zl_downloader.exe carried inside the launcher, against nginx.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/startup_state.h"
#include "doubles/doubles.h"
#include "download_fixture.h"
#include "downloader/download_view.h"
#include "downloader/downloader_control.h"

namespace {

using namespace download_testing;

struct RecordingView : downloader::DownloadView {
  std::vector<std::string> statusTexts;
  std::vector<std::string> sizeLabels;
  std::vector<int> bars;
  void SetStatusText(const std::string& text) override { statusTexts.push_back(text); }
  void SetSizeLabel(const std::string& text) override { sizeLabels.push_back(text); }
  void SetProgressBar(int percent) override { bars.push_back(percent); }
};

struct RunDownload : DownloadFixture {
  RecordingView view;
  doubles::NginxServer nginx;

  void SetUp() override {
    DownloadFixture::SetUp();
    app::clientDir = dir.Path() + "/";
    downloader::SetDownloadView(&view);
    downloader::SetDownloadPosition(2, 1);
  }
  void TearDown() override { downloader::SetDownloadView(nullptr); }
};

TEST_F(RunDownload, DownloadsThePublishedSetAndEndsInState15) {
  Publish(false);
  ASSERT_TRUE(nginx.Start(dir / "www")) << nginx.Error();
  // Resume data of an earlier job is removed first.
  dir.Write("download/P2PUpdater_Info/zl.Download_Info_Data", "stale resume data");

  const bool failed = downloader::RunP2PDownload(nginx.Url("/zl.torrent"), dir / "download/");

  EXPECT_FALSE(failed);
  ExpectDownloaded();
  EXPECT_FALSE(downloader::IsDownloaderRunning());
  ASSERT_FALSE(view.sizeLabels.empty());
  EXPECT_EQ(view.sizeLabels.front(), "未知大小");
  // The second of two patches is complete: the whole bar.
  ASSERT_FALSE(view.bars.empty());
  EXPECT_EQ(view.bars.back(), 100);
  EXPECT_EQ(downloader::ReadProgressSnapshot().progress, 100);
  for (const std::string& text : view.statusTexts)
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
  ASSERT_FALSE(view.statusTexts.empty());
  EXPECT_EQ(view.statusTexts.back(), "获取种子MD5失败下载任务配置文件失败，请确保网络通畅。");
}

// The command line as the started program sees it, through the recorder double.
TEST_F(RunDownload, StartDownloaderPassesTheJobAndTheChannelPort) {
  struct Case {
    std::string url;
    std::vector<std::string> options;  // before "-InteractivePort"
  };
  const Case cases[] = {
      {"http://h/zuzod/p/x.data",
       {"-Dir", dir / "down load/", "-HttpUrl", "http://h/zuzod/p", "-Torrent", "x.data", "-Mode",
        "-HttpThread", "4", "-P2PUploadThread", "6", "-P2PUploadListSize", "12", "-DownloadLimit",
        "1000000", "-UploadLimit", "1000000", "-DeleteDownloadInfo"}},
      {"no-slash.data", {}},
  };
  for (const Case& c : cases) {
    const std::string record = dir / "record.txt";
    os::DeleteFile(record);
    doubles::ScopedEnv recordFile("ZP_RECORD_FILE", record);
    downloader::DownloaderOptions options;
    options.descriptionUrl = c.url;
    options.targetDirectory = dir / "down load/";
    options.HttpThread = 4;
    downloader::StartDownloader(doubles::kRecorder, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (downloader::IsDownloaderRunning() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(downloader::IsDownloaderRunning()) << c.url;

    std::string line = dir.Read("record.txt");
    ASSERT_FALSE(line.empty()) << c.url;
    line.pop_back();  // the newline
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    std::vector<std::string> expected = {fields.front()};  // the current directory
    expected.insert(expected.end(), c.options.begin(), c.options.end());
    ASSERT_GE(fields.size(), 2u) << line;
    expected.push_back("-InteractivePort");
    expected.push_back(fields.back());
    EXPECT_EQ(fields, expected) << c.url;
    EXPECT_GT(std::stoi(fields.back()), 0) << line;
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
