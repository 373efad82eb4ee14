// The engine's services run by the driver inside the test process: what the engine reports goes
// to the writer it was handed, so its report lines are read here without starting the program.
#include <chrono>
#include <thread>

#include "base/test_support/temp_dir.h"
#include "p2p/config/config_service.h"
#include "p2p/engine/p2p_client.h"
#include "p2p/fs/file_system.h"
#include "p2p/net/network_service.h"
#include "service_rig.h"

namespace {

// Without any HTTP base URL the torrent cannot be fetched: the engine says so in its states and
// its "Error" report, in order, and the driver still stops when asked.
TEST(EngineInProcess, AMissingTorrentIsReportedThroughTheWriterItWasHanded) {
  testing_support::TempDir dir;
  p2p_test::ServiceRig rig;
  p2p::ConfigRecord record = p2p::MakeConfigRecord(p2p::DefaultStartParams(1, 0));
  record.params.dir = dir / "download/";
  record.params.torrent = "zl.torrent";
  rig.Add<p2p::IConfigService>("ConfigService",
                               std::make_unique<p2p::ConfigService>(record, rig.shell));
  rig.Add<p2p::IFileSystemService>("FileSystemService",
                                   std::make_unique<p2p::FileSystem>(rig.shell));
  rig.Add<p2p::INetworkService>("NetworkService", std::make_unique<p2p::NetworkService>());
  rig.Add<p2p::IP2PClientService>("P2PClientService", std::make_unique<p2p::P2PClient>(rig.shell));

  std::thread run([&] { rig.driver.Run(); });
  const std::string error = "[Interactive]Error=DownloadTorrent";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto lines = rig.channel.Lines();
  while (std::find(lines.begin(), lines.end(), error) == lines.end() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lines = rig.channel.Lines();
  }
  rig.driver.Stop();
  run.join();
  EXPECT_EQ(lines, (std::vector<std::string>{"[Interactive]P2PState=5", "[Info]正在获取种子信息",
                                             "[Interactive]P2PState=6", error}));
}

}  // namespace
