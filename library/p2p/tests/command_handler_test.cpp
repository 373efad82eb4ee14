/*
 * Tests ParseCommand and CommandHandler against real configuration, network, client and statistics
 * services and a driver. The file service is one whose counters and file table each test sets. The
 * shell's sink is a recording channel, so the answers are the lines it caught. Run clears the
 * channel, parses one line, handles it and returns those lines, keeping the outcome in last.
 * Several tests run commands in sequence, so each case sees the state the earlier ones left.
 */
#include "p2p/shell/command_handler.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "p2p/framework/interface_mgr.h"
#include "p2p/framework/service_driver.h"
#include "recording_channel.h"

namespace {

using Lines = std::vector<std::string>;

// A file table and counters, standing in for the file service of a running download.
class LoadedFileSystem : public p2p::FileSystem {
 public:
  explicit LoadedFileSystem(p2p::ShellInfo& shell) : FileSystem(shell) {}
  p2p::DownloadCounters counters;
  std::vector<std::string> files;
  std::function<void()> onCounters;  // runs as the counters are read, as another thread would
  // The counters are copied before onCounters runs, so what is returned predates any change the
  // callback makes.
  p2p::DownloadCounters Counters() const override {
    const p2p::DownloadCounters now = counters;
    if (onCounters) onCounters();
    return now;
  }
  std::optional<std::string> FileNameAt(int index) const override {
    // A negative index, or one past the table, gives no name.
    if (index < 0 || static_cast<std::size_t>(index) >= files.size()) return std::nullopt;
    return files[static_cast<std::size_t>(index)];
  }
};

struct CommandFixture : ::testing::Test {
  p2p_test::RecordingChannel channel;
  p2p::ShellInfo shell;
  p2p::ConfigService config{p2p::MakeConfigRecord(p2p::DefaultStartParams(1, 0)), shell};
  LoadedFileSystem fileSystem{shell};
  p2p::NetworkService network;
  p2p::P2PClient client{shell};
  p2p::StatRecorder stats;
  p2p::InterfaceMgr interfaces;
  olvan::framework::ServiceDriver driver{interfaces};
  p2p::CommandHandler handler{
      p2p::CommandTargets{config, fileSystem, network, client, stats, nullptr, &driver}, shell};

  CommandFixture() { shell.SetSink(&channel); }

  // The answer lines of one command line.
  Lines Run(const std::string& line) {
    channel.Clear();
    const auto command = p2p::ParseCommand(line);
    // A line that parses to no command is not handled, and last keeps the outcome of the command
    // before it.
    if (command) last = handler.Handle(*command);
    return channel.Lines();
  }
  p2p::CommandOutcome last = p2p::CommandOutcome::kContinue;
};

// Tabs and repeated spaces separate words and a trailing carriage return is dropped; a line of
// only blanks gives no command.
TEST(ParseCommand, ReadsWordByWord) {
  const struct {
    const char* line;
    bool any;
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"stat", true, "stat", {}},
      {"   stat", true, "stat", {}},
      {"stat\r", true, "stat", {}},
      {"\tget  qf\t0 \r", true, "get", {"qf", "0"}},
      {"setpriority a.txt 0 100 1", true, "setpriority", {"a.txt", "0", "100", "1"}},
      {"", false, "", {}},
      {" \r", false, "", {}},
  };
  for (const auto& c : cases) {
    const auto command = p2p::ParseCommand(c.line);
    ASSERT_EQ(command.has_value(), c.any) << c.line;
    if (!command) continue;
    EXPECT_EQ(command->name, c.name) << c.line;
    EXPECT_EQ(command->args, c.args) << c.line;
  }
}

TEST_F(CommandFixture, StatAnswersEveryKeyInOrder) {
  // These counts give total 1000, downloaded 600, complete 500 and 200 complete at start. So
  // 500/1000 is 50, 600/1000 is 60, (600 − 200)/(1000 − 200) is 50, and 1000 − 500 leaves 500
  // incomplete.
  fileSystem.counters = {1000, 600, 500, 200};
  EXPECT_EQ(
      Run("stat"),
      (Lines{"[Interactive]UserId=-1", "[Interactive]P2PState=0",
             "[Interactive]Percentage=50.000000", "[Interactive]PercentageDownloaded=60.000000",
             "[Interactive]CurUpdatePercentage=50.000000", "[Interactive]IncompleteByte=500",
             "[Interactive]UploadBandWidth=0.000000", "[Interactive]DownloadBandWidth=0.000000",
             "[Interactive]UploadUserNum=0", "[Interactive]DownloadUserNum=0",
             "[Interactive]ConnectNum=0"}));
  // Before anything is known every ratio is 0 of 0: 100.
  fileSystem.counters = {};
  // With all counts zero each pair is equal, so every ratio comes out 100; "get pct" answers in a
  // different order from "stat".
  EXPECT_EQ(Run("get pct"), (Lines{"[Interactive]PercentageDownloaded=100.000000",
                                   "[Interactive]Percentage=100.000000",
                                   "[Interactive]CurUpdatePercentage=100.000000"}));
}

// The files are registered (state 14) just as "stat" reads the counters. The answer must not
// pair state 14 with the figures from before: the state is read first, so the launcher, which
// takes figures only with state 14 or later, never sees the empty download's 100 %.
TEST_F(CommandFixture, StatNeverPairsALaterStateWithEarlierFigures) {
  config.SetState(p2p::P2PState::ALL_FILE_CHECK_MD5);
  fileSystem.counters = {};
  // The state moves on while the counters are being read, as a concurrent update would make it.
  fileSystem.onCounters = [&] { config.SetState(p2p::P2PState::DOWNLOADING); };
  const Lines lines = Run("stat");
  // The state change is reported as it happens; the answer follows it.
  const auto answer = std::find(lines.begin(), lines.end(), "[Interactive]UserId=-1");
  // Checked before indexing, so a short answer fails the test instead of reading past the end.
  ASSERT_LE(answer + 3, lines.end());
  // The answer carries the state set before the counters were read, together with the empty
  // download's 100.
  EXPECT_EQ(answer[1], "[Interactive]P2PState=12");
  EXPECT_EQ(answer[2], "[Interactive]Percentage=100.000000");
}

TEST_F(CommandFixture, SetClampsAndGetReadsBack) {
  // The cases share one handler and run in order, so each cap depends on what earlier cases left.
  // With downloads back at their default 256, uploads stop at 512 − 256 = 256. With uploads back
  // at 20, downloads stop at 512 − 20 = 492. Values are set in KB/s and read back in bytes, so
  // "set ubl 1" reads back the 3 KB floor, 3072.
  const struct {
    const char* set;
    const char* get;
    const char* answer;
  } cases[] = {
      {"set ubl 1", "get ubl", "[Interactive]MaxUploadBandWidth=3072"},
      {"set ubl 2000000", "get ubl", "[Interactive]MaxUploadBandWidth=1073741824"},
      {"set ubl", "get ubl", "[Interactive]MaxUploadBandWidth=134217728"},  // default 131072 KB/s
      {"set ubl x", "get ubl", "[Interactive]MaxUploadBandWidth=134217728"},
      {"set dbl 5000000", "get dbl", "[Interactive]MaxDownloadBandWidth=1073741824"},
      {"set dbl 1", "get dbl", "[Interactive]MaxDownloadBandWidth=10240"},
      {"set dbl", "get dbl", "[Interactive]MaxDownloadBandWidth=268435456"},
      {"set muc -4", "get muc", "[Interactive]MaxUploadNum=0"},
      {"set muc 1000", "get muc", "[Interactive]MaxUploadNum=256"},  // 512 - 256 downloads
      {"set muc", "get muc", "[Interactive]MaxUploadNum=20"},
      {"set mdc 1000", "get mdc", "[Interactive]MaxDownloadNum=492"},  // 512 - 20 uploads
      {"set mdc -1", "get mdc", "[Interactive]MaxDownloadNum=0"},
      {"set mdc", "get mdc", "[Interactive]MaxDownloadNum=256"},
      {"set oil 3", "get oil", "[Interactive]P2PLogLevel=3"},
      {"set oil 7", "get oil", "[Interactive]P2PLogLevel=3"},  // refused: stays
      {"set oil -1", "get oil", "[Interactive]P2PLogLevel=3"},
      {"set oil 6", "get oil", "[Interactive]P2PLogLevel=6"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.set), Lines{}) << c.set;  // "set" never answers
    EXPECT_EQ(Run(c.get), Lines{c.answer}) << c.set;
  }
  // The limits reach the network service at once.
  Run("set ubl 5");
  Run("set dbl 20");
  // 5 KB/s reaches the network service as 5 × 1024 bytes, with no further step.
  EXPECT_EQ(network.UploadLimit(), 5u * 1024u);
  EXPECT_EQ(network.DownloadLimit(), 20u * 1024u);
}

TEST_F(CommandFixture, HttpThreadsIgnoreNegativeCountsAndStopAtTheBound) {
  // Negative and missing counts leave the value as it was, a count above the bound is cut to
  // kMaxHttpThreads, and 0 is accepted.
  Run("set httpdtn 7");
  EXPECT_EQ(config.Record().httpDownloadThreadNum, 7);
  Run("set httpdtn -2");
  Run("set httpdtn");
  EXPECT_EQ(config.Record().httpDownloadThreadNum, 7);
  Run("set httpdtn 100000");
  EXPECT_EQ(config.Record().httpDownloadThreadNum, p2p::kMaxHttpThreads);
  Run("set httpdtn 0");
  EXPECT_EQ(config.Record().httpDownloadThreadNum, 0);
}

TEST_F(CommandFixture, GetAnswersEveryName) {
  // Set so that the "get state" answer has a known CurrentDir.
  config.Change([](p2p::ConfigRecord& r) { r.currentDir = "/games/zr/"; });
  const struct {
    const char* line;
    Lines answer;
  } cases[] = {
      {"get cub", {"[Interactive]UploadBandWidth=0.000000"}},
      {"get cdb", {"[Interactive]DownloadBandWidth=0.000000"}},
      {"get tb", {"[Interactive]TotalByte=0"}},
      {"get icb", {"[Interactive]IncompleteByte=0"}},
      {"get p2ps", {"[Interactive]P2PState=0"}},
      {"get cuun", {"[Interactive]UploadUserNum=0"}},
      {"get cdun", {"[Interactive]DownloadUserNum=0"}},
      {"get ccn", {"[Interactive]ConnectNum=0"}},
      {"get uid", {"[Interactive]UserId=-1"}},
      {"get version", {"[Interactive]version=27233"}},
      {"get ave", {"[Interactive]AverageSpeed=0(A),0(L0)"}},
      {"get cdbs", {"[Interactive]CurrentDownloadBytes=0"}},
      {"get cp2pdbs", {"[Interactive]CurrentP2pDownloadBytes=0"}},
      {"get qf 0", {"[Interactive]FileName=:"}},
      {"get state",
       {"[Interactive]TcpListenPort=0", "[Interactive]UdpProt=10000", "[Interactive]MainServerIp=",
        "[Interactive]MainServerPort=0", "[Interactive]CurrentDir=/games/zr/",
        "[Interactive]SeedFilePath=", "[Interactive]SeedFilePathPast=",
        "[Interactive]DownloadInfoDataFilePath=", "[Interactive]UploadThreadNum=10",
        "[Interactive]MaxWaitTask=10", "[Interactive]HttpDownloadThreadNum=4"}},
      {"get nothing", {}},
      {"get", {}},
  };
  // An unknown name, or a bare "get", answers nothing.
  for (const auto& c : cases)
    EXPECT_EQ(Run(c.line), c.answer) << c.line;
}

TEST_F(CommandFixture, FileNamesComeFromTheFileTable) {
  fileSystem.files = {"data/a.wdf", "b.wdf"};
  // Index 1 is the table's second entry; an index beyond the table, or none at all, answers
  // "FileName=:".
  EXPECT_EQ(Run("get qf 1"), Lines{"[Interactive]FileName=b.wdf"});
  EXPECT_EQ(Run("get qf 2"), Lines{"[Interactive]FileName=:"});  // beyond the table
  EXPECT_EQ(Run("get qf"), Lines{"[Interactive]FileName=:"});
}

TEST_F(CommandFixture, QuickLevelAndPriorityAnswerWithoutKey) {
  // These commands answer a bare word with no key, and the level reaches the client.
  EXPECT_EQ(Run("setquicklevel 3"), Lines{"[Interactive]succeeded"});
  EXPECT_EQ(client.QuickLevel(), 3);
  EXPECT_EQ(Run("setquicklevel"), Lines{"[Interactive]failed"});
  // The engine has not started: every priority is refused.
  EXPECT_EQ(Run("setpriority a.wdf 0 100 1"), Lines{"[Interactive]failed"});
  EXPECT_EQ(Run("setpriority a.wdf"), Lines{"[Interactive]failed"});
}

TEST_F(CommandFixture, QuitAndRestartEndReading) {
  // Unknown commands are ignored; the show commands answer nothing here, where the handler has no
  // monitor.
  EXPECT_EQ(Run("frobnicate 1 2"), Lines{});  // unknown: ignored
  EXPECT_EQ(Run("showp2p"), Lines{});
  EXPECT_EQ(Run("showfileblock"), Lines{});
  EXPECT_EQ(last, p2p::CommandOutcome::kContinue);

  // Restart ends the reading and records kRestart but asks the driver for no stop; quit records
  // kCancel with an end time and asks the driver to stop.
  EXPECT_EQ(Run("restart"), Lines{});
  EXPECT_EQ(last, p2p::CommandOutcome::kEndReading);
  EXPECT_EQ(stats.End(), p2p::EndState::kRestart);
  EXPECT_FALSE(driver.StopRequested());  // the download goes on

  EXPECT_EQ(Run("quit"), Lines{});
  EXPECT_EQ(last, p2p::CommandOutcome::kEndReading);
  EXPECT_EQ(stats.End(), p2p::EndState::kCancel);
  EXPECT_GT(stats.EndTime(), 0);
  EXPECT_TRUE(driver.StopRequested());
}

}  // namespace
