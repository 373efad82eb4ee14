#include "p2p/config/config_service.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/test_support/temp_dir.h"
#include "os/files.h"
#include "p2p/shell/shell_info.h"
#include "recording_channel.h"

namespace {

using p2p::ConfigRecord;
using p2p::ConfigService;
using p2p::P2PState;

struct ConfigFixture : ::testing::Test {
  testing_support::TempDir dir;
  p2p_test::RecordingChannel channel;
  p2p::ShellInfo shell;
  std::uint64_t now = 1000;
  int loads = 0;

  ConfigFixture() { shell.SetSink(&channel); }

  // The server file is read from disk; the clock is ours.
  ConfigService Make(ConfigRecord record = {}) {
    return ConfigService(
        std::move(record), shell,
        [this](const std::string& path) {
          ++loads;
          return os::ReadWholeFile(path);
        },
        [this] { return now; });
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
  ConfigService config = Make();
  dir.Write("server.cfg", "MaxTryTime=4\nUpdateConfigIntervalSecond=2\n");
  config.Update();
  EXPECT_EQ(loads, 0);  // no path known yet
  config.SetServerConfigPath(dir / "server.cfg");
  config.Update();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(config.Record().maxTryTime, 4);
  EXPECT_EQ(config.Record().updateConfigIntervalSecond, 2);

  dir.Write("server.cfg", "MaxTryTime=6\n");
  now += 1999;
  config.Update();
  EXPECT_EQ(loads, 1);  // the file's own interval (2 s) has not passed
  now += 1;
  config.Update();
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(config.Record().maxTryTime, 6);

  // A file that cannot be had leaves the record and is asked for again an interval later.
  std::remove((dir / "server.cfg").c_str());
  now += 2000;
  config.Update();
  EXPECT_EQ(loads, 3);
  EXPECT_EQ(config.Record().maxTryTime, 6);
}

TEST_F(ConfigFixture, NoLoadingWithOnlyLocalConfigOrLoadingOff) {
  dir.Write("server.cfg", "MaxTryTime=4\n");
  for (int variant = 0; variant < 2; ++variant) {
    ConfigRecord record;
    if (variant == 0) record.params.onlyLocalConfig = true;
    if (variant == 1) record.loadServerConfig = false;
    ConfigService config = Make(record);
    config.SetServerConfigPath(dir / "server.cfg");
    config.Update();
    EXPECT_EQ(config.Record().maxTryTime, 10) << variant;
  }
  EXPECT_EQ(loads, 0);
}

}  // namespace
