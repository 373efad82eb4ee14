// How a job ends when the downloader does not end it: a cancel from another thread, a channel
// that breaks. Stand-ins play a downloader that misbehaves; the job must never leave one running
// (it would go on writing into the folder of the next job).
#include <string>

#include "run_download_fixture.h"

namespace {

using namespace download_testing;

// No server answers here: the stand-ins never ask one.
const std::string kNoServer = "http://127.0.0.1:1/zl.torrent";

TEST_F(RunDownload, ACancelKillsADownloaderThatIgnoresQuit) {
  InstallStandIn(StandIn("[Interactive]P2PState=8\\n", "exec sleep 600"));
  auto& job = StartJob(kNoServer, dir / "download/");
  ASSERT_TRUE(WaitFor([&] { return view.ShowedStatus("下载更新文件列表..."); }));
  ASSERT_TRUE(downloader::IsDownloaderRunning());

  downloader::RequestCancel();
  ASSERT_EQ(job.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
  EXPECT_TRUE(job.get());
  EXPECT_FALSE(downloader::IsDownloaderRunning());
}

TEST_F(RunDownload, ACancelBeforeTheJobStartsNoDownloader) {
  InstallStandIn("#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\nexec sleep 600\n");
  downloader::RequestCancel();
  EXPECT_TRUE(downloader::RunP2PDownload(kNoServer, dir / "download/"));
  EXPECT_FALSE(downloader::IsDownloaderRunning());
  EXPECT_FALSE(dir.Exists("bin/started"));
  EXPECT_TRUE(view.SizeLabels().empty());  // the job did not begin
}

// The downloader closed its end but runs on: nothing can be asked or told any more, so the job
// fails at once instead of polling a silent channel for ever.
TEST_F(RunDownload, ABrokenChannelStopsTheJob) {
  InstallStandIn(StandIn("[Interactive]P2PState=8\\n", "sleep 1\nexec 3>&-\nexec sleep 600"));
  auto& job = StartJob(kNoServer, dir / "download/");
  ASSERT_EQ(job.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
  EXPECT_TRUE(job.get());
  EXPECT_FALSE(downloader::IsDownloaderRunning());
  EXPECT_TRUE(view.ShowedStatus("下载更新文件列表..."));
}

}  // namespace
