// The server configuration file the torrent names, in the real program: fetched from the update
// servers (a path below the HTTP base URL, or a URL), applied while the program runs, and never
// read from the local disk whatever the torrent says.
#include <sys/stat.h>

#include "download_fixture.h"
#include "os/files.h"

namespace {

using namespace download_testing;

bool Reports(const std::string& output, const std::string& key, const std::string& value) {
  return Has(Values(output), key, value);
}

TEST_F(DownloadFixture, TheServerConfigurationComesFromTheServersAndApplies) {
  doubles::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir / "www")) << nginx.Error();
  dir.Write("www/zl.cfg", "UploadThreadNum=7\nHttpDownloadThreadNum=2\n");
  dir.Write("www/other/x.cfg", "UploadThreadNum=8\n");
  const struct {
    const char* what;
    std::string path;
    const char* threads;
    std::string request;
  } cases[] = {
      {"a path below the torrent's folder", "zl.cfg", "7", "GET /zl.cfg "},  // and 2 threads
      {"a URL", nginx.Url("/other/x.cfg"), "8", "GET /other/x.cfg "},
  };
  for (const auto& c : cases) {
    torrentConfig = c.path;
    Publish();
    const std::size_t seen =
        os::ReadWholeFile(nginx.StateDirectory() + "/access.log").value_or("").size();
    const ConsoleRun run = RunPolling(
        CommandLine(nginx.Url("/"), " -OutInfoLevel 0"), dir.Path(), "get state\n",
        [&](const std::string& out) { return Reports(out, "UploadThreadNum", c.threads); });
    ASSERT_TRUE(run.ended) << c.what;
    EXPECT_EQ(run.exitCode, 0) << c.what;
    EXPECT_TRUE(Reports(run.output, "UploadThreadNum", c.threads)) << c.what << "\n" << run.output;
    EXPECT_TRUE(Reports(run.output, "HttpDownloadThreadNum", c.path == "zl.cfg" ? "2" : "3"))
        << c.what;
    const std::string access =
        os::ReadWholeFile(nginx.StateDirectory() + "/access.log").value_or("").substr(seen);
    EXPECT_NE(access.find(c.request), std::string::npos) << c.what << "\n" << access;
  }
}

// Whatever the torrent names is asked of the servers: a local device, a FIFO that nobody writes
// (which once made the program deaf to "quit"), or a file far too large for a few settings. None
// changes a setting; the download goes on and "quit" is answered.
TEST_F(DownloadFixture, AServerConfigurationIsNeverReadFromTheLocalDisk) {
  doubles::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir / "www")) << nginx.Error();
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  dir.Write("www/big.cfg", "UploadThreadNum=9\n" + std::string(2 << 20, '#'));
  const struct {
    const char* what;
    std::string path;
    std::string request;
  } cases[] = {
      {"a device", "/dev/zero", "GET /dev/zero "},
      {"a FIFO", dir / "fifo", "GET " + dir / "fifo" + " "},
      {"too large", "big.cfg", "GET /big.cfg "},
  };
  for (const auto& c : cases) {
    torrentConfig = c.path;
    Publish();
    os::DeleteFile(dir / "bin/p2p.log");
    os::DeleteFile(dir / "download/P2PUpdater_Info/zl.Download_Info_Data");
    const ConsoleRun run =
        RunPolling(CommandLine(nginx.Url("/"), " -OutInfoLevel 0"), dir.Path(), "get state\n",
                   [&](const std::string& out) {
                     const std::string log = dir.Read("bin/p2p.log");
                     return out.find("P2PState=15") != std::string::npos &&
                            log.find("can not load server config") != std::string::npos;
                   });
    ASSERT_TRUE(run.ended) << c.what << "\n" << run.output;
    EXPECT_EQ(run.exitCode, 0) << c.what;
    ExpectDownloaded();
    EXPECT_TRUE(Reports(run.output, "UploadThreadNum", "10")) << c.what;
    EXPECT_FALSE(Reports(run.output, "UploadThreadNum", "9")) << c.what;
    const std::string access =
        os::ReadWholeFile(nginx.StateDirectory() + "/access.log").value_or("");
    EXPECT_NE(access.find(c.request), std::string::npos) << c.what << "\n" << access;
  }
  EXPECT_NE(dir.Read("bin/p2p.log").find("is larger than 1048576 bytes"), std::string::npos);
}

}  // namespace
