// A downloader that does not end after "quit": the job waits 30 polls (half a minute), then
// kills it and says so in the log.
#include <string>

#include "app/log_file.h"
#include "run_download_fixture.h"

namespace {

using namespace download_testing;

TEST_F(RunDownload, ADownloaderThatDoesNotEndAfterQuitIsKilled) {
  testing_support::TempDir logRoot;
  ASSERT_EQ(app::ProcessLogger().Open(logRoot.Path(), "zezaza.log"), 0);
  app::SetLogSink(&app::ProcessLogger());
  InstallStandIn(StandIn("[Interactive]P2PState=15\\n", "exec sleep 600"));

  const bool failed =
      downloader::RunP2PDownload("http://127.0.0.1:1/zl.torrent", dir / "download/");

  EXPECT_FALSE(failed);  // it did report the end of the download
  EXPECT_FALSE(downloader::IsDownloaderRunning());
  EXPECT_NE(logRoot.Read("Log/zezaza.log").find("等待下载器结束超时"), std::string::npos)
      << logRoot.Read("Log/zezaza.log");
}

}  // namespace
