// The download engine against awkward mirrors: one refusing, one serving wrong bytes, none
// answering; and a download killed in the middle and started again.
#include <signal.h>

#include <chrono>
#include <thread>

#include "download_fixture.h"

namespace {

using namespace download_testing;

std::string LocalUrl(int port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

TEST_F(DownloadFixture, ARefusingMirrorLeavesEverythingToTheOther) {
  doubles::NginxServer good;
  ASSERT_TRUE(good.Start(dir / "www")) << good.Error();
  torrentHttp = {{LocalUrl(RefusingPort()), 10}, {good.Url("/"), 1}};
  Publish();
  const ConsoleRun run =
      RunOverConsole(CommandLine(good.Url("/"), ""), dir.Path(), "P2PState=15", "quit\n");
  ASSERT_TRUE(run.ended) << run.output;
  ExpectDownloaded();
  const std::string log = dir.Read("bin/p2p.log");
  EXPECT_GE(Count(log, "Http Refuse"), 1u);
}

// The torrent's folder ("-HttpUrl") is a file server too, but here it holds only the torrent and
// the seed: every part request to it is answered 404. It is set aside for 1 s, 2 s, 4 s ... after
// each failure, so it costs a handful of requests while the real mirror serves the download.
TEST_F(DownloadFixture, ATorrentFolderWithoutTheFilesCostsAFewRequestsOnly) {
  AddFile("data\\slow.bin", Pattern(75 * kPartSize, 4));
  doubles::NginxServer::Options slow;
  slow.root = dir / "www";
  slow.extraServerConfig = "limit_rate 100k;";  // the download takes a few seconds
  doubles::NginxServer mirror;
  ASSERT_TRUE(mirror.Start(slow)) << mirror.Error();
  torrentHttp = {{mirror.Url("/"), 1}};
  Publish(false, "meta");
  doubles::NginxServer meta;
  ASSERT_TRUE(meta.Start(dir / "meta")) << meta.Error();

  const ConsoleRun run =
      RunOverConsole(CommandLine(meta.Url("/"), ""), dir.Path(), "P2PState=15", "quit\n");
  ASSERT_TRUE(run.ended) << run.output;
  ExpectDownloaded();
  const std::string access = os::ReadWholeFile(meta.StateDirectory() + "/access.log").value_or("");
  const std::size_t refused = Count(access, "\" 404 ");
  EXPECT_GE(refused, 1u) << access;
  // Tries at 0, 1, 3, 7, 15, 31 s... : at most 6 within the test's minute, where a server chosen
  // again at once answered about 16 a second.
  EXPECT_LE(refused, 6u) << access;
}

TEST_F(DownloadFixture, WrongBytesFromOneMirrorAreFetchedAgainFromTheOther) {
  // The second mirror serves other copies of the files; it is the first server chosen, so its
  // first answer fails the check for certain.
  for (const auto& [name, bytes] : files) {
    std::string path = name;
    for (char& c : path)
      c = c == '\\' ? '/' : c;
    std::string copy = bytes;
    for (std::size_t i = 0; i < copy.size(); i += 4096)
      copy[i] ^= 0x5a;
    dir.Write("www2/" + path, copy);
  }
  doubles::NginxServer good;
  doubles::NginxServer corrupt;
  ASSERT_TRUE(good.Start(dir / "www")) << good.Error();
  ASSERT_TRUE(corrupt.Start(dir / "www2")) << corrupt.Error();
  torrentHttp = {{corrupt.Url("/"), 20}, {good.Url("/"), 1}};
  Publish();
  const ConsoleRun run =
      RunOverConsole(CommandLine(good.Url("/"), ""), dir.Path(), "P2PState=15", "quit\n");
  ASSERT_TRUE(run.ended) << run.output;
  ExpectDownloaded();
  const std::string log = dir.Read("bin/p2p.log");
  EXPECT_GE(Count(log, "block verify err"), 1u);
}

TEST_F(DownloadFixture, UnreachableTorrentOrSeedEndsInItsFailState) {
  doubles::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir / "www")) << nginx.Error();
  Publish();
  os::DeleteFile(dir / "www/zl.seed");
  const struct {
    std::string url;
    const char* state;
    const char* error;
  } cases[] = {{LocalUrl(RefusingPort()), "6", "DownloadTorrent"},
               {nginx.Url("/"), "9", "DownloadSeed"}};
  for (const auto& c : cases) {
    const ConsoleRun run = RunOverConsole(CommandLine(c.url, ""), dir.Path(),
                                          std::string("Error=") + c.error, "quit\n");
    ASSERT_TRUE(run.ended) << run.output;
    const auto values = Values(run.output);
    EXPECT_TRUE(Has(values, "P2PState", c.state)) << run.output;
    EXPECT_TRUE(Has(values, "Error", c.error)) << run.output;
    EXPECT_FALSE(Has(values, "P2PState", "11")) << run.output;
  }
}

TEST_F(DownloadFixture, AStaleSeedIsReplacedAndItsResumeStateDropped) {
  doubles::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir / "www")) << nginx.Error();
  Publish();
  dir.Write("download/P2PUpdater_Info/zl.Seed", "<Root/>");
  dir.Write("download/P2PUpdater_Info/zl.Download_Info_Data", "[Global]\nAllFileId = \n");
  const ConsoleRun run =
      RunOverConsole(CommandLine(nginx.Url("/"), ""), dir.Path(), "P2PState=15", "quit\n");
  ASSERT_TRUE(run.ended) << run.output;
  ExpectDownloaded();
  EXPECT_EQ(dir.Read("download/P2PUpdater_Info/zl.Seed_Past"), "<Root/>");
  const std::string log = dir.Read("bin/p2p.log");
  EXPECT_NE(log.find("种子文件已更新, 且存在旧种子文件"), std::string::npos);
  EXPECT_NE(log.find("读取续传信息失败"), std::string::npos);
}

// Killed in the middle, started again: with the resume state it goes on from the complete
// parts; without it the full scan finds them. Either way fewer parts are fetched than exist.
TEST_F(DownloadFixture, AKilledDownloadGoesOnFromItsCompleteParts) {
  AddFile("data\\slow.bin", Pattern(300 * kPartSize, 9));
  std::size_t totalParts = 0;
  for (const auto& f : seed.files)
    totalParts += f.parts.size();
  Publish();
  for (bool keepResume : {true, false}) {
    SCOPED_TRACE(keepResume ? "with resume state" : "without resume state");
    os::DeleteFile(dir / "download/P2PUpdater_Info/zl.Download_Info_Data");
    for (const auto& [name, bytes] : files) {
      std::string path = name;
      for (char& c : path)
        c = c == '\\' ? '/' : c;
      os::DeleteFile(dir / ("download/" + path));
    }
    {
      doubles::NginxServer::Options slow;
      slow.root = dir / "www";
      slow.extraServerConfig = "limit_rate 60k;";
      doubles::NginxServer nginx;
      ASSERT_TRUE(nginx.Start(slow)) << nginx.Error();
      os::Process::Options options;
      options.commandLine = CommandLine(nginx.Url("/"), "");
      options.currentDirectory = dir.Path();
      // Its console: a pipe kept open until the kill, and no output.
      int in[2];
      ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
      const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
      options.stdinFd = in[0];
      options.stdoutFd = devNull;
      auto process = os::Process::Start(options);
      close(in[0]);
      close(devNull);
      ASSERT_TRUE(process);
      // Wait until the resume state holds some complete parts of the slow file.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
      std::string resume;
      while (std::chrono::steady_clock::now() < deadline) {
        resume =
            os::ReadWholeFile(dir / "download/P2PUpdater_Info/zl.Download_Info_Data").value_or("");
        const std::size_t at = resume.find("[14]\nCompletePartId = ");
        if (at != std::string::npos && resume.find('|', at) != std::string::npos &&
            resume.find('|', at) < resume.find('\n', at + 6))
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ASSERT_EQ(kill(process->Pid(), SIGKILL), 0);
      ASSERT_TRUE(process->Wait(kWaitMs));
      close(in[1]);
    }
    if (!keepResume) os::DeleteFile(dir / "download/P2PUpdater_Info/zl.Download_Info_Data");

    doubles::NginxServer nginx;
    ASSERT_TRUE(nginx.Start(dir / "www")) << nginx.Error();
    const ConsoleRun run =
        RunOverConsole(CommandLine(nginx.Url("/"), ""), dir.Path(), "P2PState=15", "quit\n");
    ASSERT_TRUE(run.ended) << run.output;
    ExpectDownloaded();
    const std::string log = dir.Read("bin/p2p.log");
    EXPECT_NE(log.find(keepResume ? "读取续传信息成功" : "进行全文件扫描"), std::string::npos);
    EXPECT_LT(Count(log, "Write file finish"), totalParts);
    EXPECT_GE(Count(log, "Write file finish"), 1u);
  }
}

}  // namespace
