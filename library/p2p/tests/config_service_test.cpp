#include "p2p/config/config_service.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "p2p/framework/shell_info.h"
#include "recording_channel.h"

namespace {

using p2p::ConfigRecord;
using p2p::ConfigService;
using p2p::P2PState;

struct ConfigFixture : ::testing::Test {
  p2p_test::RecordingChannel channel;
  p2p::ShellInfo shell;
  std::uint64_t now = 1000;
  // What the server has: path -> bytes. Read on the loading thread.
  std::mutex serverLock;
  std::map<std::string, std::string> server;
  std::atomic<int> loads{0};
  std::vector<std::string> basesSeen;

  ConfigFixture() { shell.SetSink(&channel); }

  void Serve(const std::string& path, const std::string& bytes) {
    std::lock_guard<std::mutex> hold(serverLock);
    server[path] = bytes;
  }
  void Remove(const std::string& path) {
    std::lock_guard<std::mutex> hold(serverLock);
    server.erase(path);
  }

  // The server file comes from `server`; the clock is ours.
  ConfigService Make(ConfigRecord record = {}) {
    return ConfigService(
        std::move(record), shell,
        [this](const std::string& path, const std::vector<std::string>& bases,
               const std::atomic<bool>&) -> std::optional<std::string> {
          std::lock_guard<std::mutex> hold(serverLock);
          ++loads;
          basesSeen = bases;
          const auto it = server.find(path);
          if (it == server.end()) return std::nullopt;
          return it->second;
        },
        [this] { return now; });
  }

  // One update, and when it started a fetch, the update after the fetch that applies it.
  static void UpdateAndLoad(ConfigService& config) {
    config.Update();
    if (!config.Loading()) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!config.LoadEnded() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    config.Update();
  }
};

TEST_F(ConfigFixture, EveryStateIsReportedAndKept) {
  ConfigService config = Make();
  EXPECT_EQ(config.State(), P2PState::BEGIN);
  config.SetState(P2PState::GET_SEED_MD5);
  config.SetState(P2PState::DOWNLOADING);
  EXPECT_EQ(config.State(), P2PState::DOWNLOADING);
  EXPECT_EQ(config.StateHistory(),
            (std::vector<P2PState>{P2PState::GET_SEED_MD5, P2PState::DOWNLOADING}));
  EXPECT_EQ(channel.Lines(),
            (std::vector<std::string>{"[Interactive]P2PState=5", "[Interactive]P2PState=14"}));
}

TEST_F(ConfigFixture, ReloadsTheServerFileEveryInterval) {
  ConfigRecord record;
  record.params.httpUrls = {"http://a/zuzod/"};
  record.httpList = {"http://b/", "http://a/zuzod/"};
  ConfigService config = Make(record);
  Serve("server.cfg", "MaxTryTime=4\nUpdateConfigIntervalSecond=2\n");
  UpdateAndLoad(config);
  EXPECT_EQ(loads, 0);  // no path known yet
  EXPECT_EQ(config.ServerConfigGeneration(), 0u);
  config.SetServerConfigPath("server.cfg");
  UpdateAndLoad(config);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(config.Record().maxTryTime, 4);
  EXPECT_EQ(config.Record().updateConfigIntervalSecond, 2);
  EXPECT_EQ(config.ServerConfigGeneration(), 1u);
  // The fetch is told where relative paths live: the options' URLs, then the list's, once each.
  EXPECT_EQ(basesSeen, (std::vector<std::string>{"http://a/zuzod/", "http://b/"}));

  Serve("server.cfg", "MaxTryTime=6\n");
  now += 1999;
  UpdateAndLoad(config);
  EXPECT_EQ(loads, 1);  // the file's own interval (2 s) has not passed
  now += 1;
  UpdateAndLoad(config);
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(config.Record().maxTryTime, 6);

  // A file that cannot be had leaves the last good values and is asked for again an interval
  // later.
  Remove("server.cfg");
  now += 2000;
  UpdateAndLoad(config);
  EXPECT_EQ(loads, 3);
  EXPECT_EQ(config.Record().maxTryTime, 6);
  EXPECT_EQ(config.ServerConfigGeneration(), 2u);
}

TEST_F(ConfigFixture, NoLoadingWithOnlyLocalConfigOrLoadingOffOrNoFetch) {
  Serve("server.cfg", "MaxTryTime=4\n");
  for (int variant = 0; variant < 3; ++variant) {
    ConfigRecord record;
    if (variant == 0) record.params.onlyLocalConfig = true;
    if (variant == 1) record.loadServerConfig = false;
    ConfigService config =
        variant == 2 ? ConfigService(record, shell, {}, [this] { return now; }) : Make(record);
    config.SetServerConfigPath("server.cfg");
    UpdateAndLoad(config);
    EXPECT_FALSE(config.Loading()) << variant;
    EXPECT_EQ(config.Record().maxTryTime, 10) << variant;
  }
  EXPECT_EQ(loads, 0);
}

// The fetch runs beside the driver: updates go on while the server is slow, and the stop cuts it
// short instead of waiting for it.
TEST_F(ConfigFixture, ASlowFetchHoldsUpNeitherTheUpdatesNorTheStop) {
  std::atomic<bool> cancelSeen{false};
  ConfigService config(
      ConfigRecord{}, shell,
      [&](const std::string&, const std::vector<std::string>&,
          const std::atomic<bool>& cancel) -> std::optional<std::string> {
        while (!cancel)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancelSeen = true;
        return std::nullopt;
      },
      [this] { return now; });
  config.SetServerConfigPath("server.cfg");
  for (int i = 0; i < 5; ++i)
    config.Update();
  EXPECT_TRUE(config.Loading());
  EXPECT_FALSE(config.LoadEnded());
  EXPECT_EQ(config.Stop(), olvan::Result::kDone);
  EXPECT_TRUE(cancelSeen);
  EXPECT_FALSE(config.Loading());
}

}  // namespace
