// A downloader that does not end after "quit": the job waits 30 polls (half a minute), then
// kills it and says so in the log.
#include <string>

#include "core/tests/log_capture.h"
#include "run_download_fixture.h"

namespace {

using namespace download_testing;

TEST_F(RunDownload, ADownloaderThatDoesNotEndAfterQuitIsKilled) {
  app_testing::LogCapture& log = app_testing::ProcessLogCapture();
  InstallStandIn(StandIn("[Interactive]P2PState=15\\n", "exec sleep 600"));

  const bool failed =
      downloader::RunP2PDownload("http://127.0.0.1:1/zl.torrent", dir / "download/");

  EXPECT_FALSE(failed);  // it did report the end of the download
  EXPECT_FALSE(downloader::IsDownloaderRunning());
  EXPECT_NE(log.Text().find("等待下载器结束超时"), std::string::npos) << log.Text();
}

}  // namespace
