// The download engine in the real program: files fetched from nginx mirrors, every part
// verified, reported over the console and over the loopback channel.
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "base/interactive/network_interactive.h"
#include "download_fixture.h"

namespace {

using namespace download_testing;

TEST_F(DownloadFixture, DownloadsTheSetOverTheConsole) {
  Publish(false);
  doubles::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir / "www")) << nginx.Error();
  const ConsoleRun run = RunOverConsole(CommandLine(nginx.Url("/"), " -OutInfoLevel 0"), dir.Path(),
                                        "P2PState=15", "stat\nquit\n");
  ASSERT_TRUE(run.ended) << run.output;
  EXPECT_EQ(run.exitCode, 0);
  const auto values = Values(run.output);
  for (const char* state : {"5", "8", "11", "12", "14", "15"})
    EXPECT_TRUE(Has(values, "P2PState", state)) << state << "\n" << run.output;
  EXPECT_TRUE(Has(values, "IncompleteByte", "0")) << run.output;
  EXPECT_TRUE(Has(values, "VerifyPercentage", "100"));
  ExpectDownloaded();
  // The resume state lists every part of every file as complete.
  const std::string resume = dir.Read("download/P2PUpdater_Info/zl.Download_Info_Data");
  EXPECT_NE(resume.find("CompletePartId = 0|1|2|3\n"), std::string::npos) << resume;
}

TEST_F(DownloadFixture, DownloadsAGzipSeedOverTheLoopbackChannel) {
  Publish(true);
  doubles::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir / "www")) << nginx.Error();
  base::NetworkInteractive launcher;
  ASSERT_TRUE(launcher.Open()) << launcher.Error();
  os::Process::Options options;
  options.commandLine = CommandLine(
      nginx.Url("/"), " -DeleteDownloadInfo -InteractivePort " + std::to_string(launcher.Port()));
  // The launcher end takes only a downloader that presents its token.
  options.environment = {{base::kChannelTokenVariable, launcher.Token()}};
  options.currentDirectory = dir.Path();
  auto process = os::Process::Start(options);
  ASSERT_TRUE(process);

  std::vector<base::ReportValue> values;
  auto readUntil = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    std::string line;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!launcher.ReadLine(line)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if (auto v = base::ParseReportLine(line)) values.push_back(*v);
    }
    return true;
  };
  ASSERT_TRUE(readUntil([&] { return Has(values, "P2PState", "15"); }));
  ASSERT_TRUE(launcher.Write("stat\n"));
  ASSERT_TRUE(readUntil([&] { return Has(values, "IncompleteByte", "0"); }));
  ASSERT_TRUE(launcher.Write("quit\n"));
  ASSERT_TRUE(process->Wait(kWaitMs));
  EXPECT_EQ(process->ExitCode(), 0);
  ExpectDownloaded();
  // "DeleteDownloadInfo": the state files went with the completion.
  EXPECT_FALSE(os::ReadWholeFile(dir / "download/P2PUpdater_Info/zl.Seed"));
  EXPECT_FALSE(os::ReadWholeFile(dir / "download/P2PUpdater_Info/zl.Download_Info_Data"));
}

// A seed from a hostile server: names that leave the download directory, a name that would
// forge a report line, a part the size of a disk. Each is refused as an unreadable seed; the
// program stays up for "quit" and ends cleanly.
TEST_F(DownloadFixture, AHostileSeedIsRefused) {
  dir.Write("outside.txt", "keep me");
  struct Case {
    const char* what;
    std::function<void(p2p::Seed&)> change;
  } cases[] = {
      {"target", [](p2p::Seed& s) { s.files[p2p::FileIndex(1)].name = "..\\..\\escaped.bin"; }},
      {"absolute", [&](p2p::Seed& s) { s.files[p2p::FileIndex(1)].name = dir / "escaped.bin"; }},
      {"deletion", [](p2p::Seed& s) { s.nonExist.push_back("..\\outside.txt"); }},
      {"forged report",
       [](p2p::Seed& s) { s.files[p2p::FileIndex(1)].name = "x\n[Interactive]P2PState=15"; }},
      {"1 TiB part",
       [](p2p::Seed& s) {
         p2p::SeedEntry& file = s.files[p2p::FileIndex(1)];
         file.size = std::uint64_t{1} << 40;
         file.parts = {{p2p::PartId(0), 0, file.size, std::string(32, 'a')}};
       }},
  };
  doubles::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir / "www")) << nginx.Error();
  const p2p::Seed good = seed;
  for (const Case& c : cases) {
    seed = good;
    c.change(seed);
    Publish(false);
    const ConsoleRun run =
        RunOverConsole(CommandLine(nginx.Url("/"), ""), dir.Path(), "Error=ReadSeed", "quit\n");
    ASSERT_TRUE(run.ended) << c.what;
    EXPECT_EQ(run.exitCode, 0) << c.what << "\n" << run.output;
    const auto values = Values(run.output);
    EXPECT_TRUE(Has(values, "Error", "ReadSeed")) << c.what << "\n" << run.output;
    EXPECT_FALSE(Has(values, "P2PState", "11")) << c.what;
    EXPECT_FALSE(Has(values, "P2PState", "15")) << c.what;
    EXPECT_FALSE(os::ReadWholeFile(dir / "escaped.bin")) << c.what;
    EXPECT_FALSE(os::ReadWholeFile(dir.Path() + "/../escaped.bin")) << c.what;
    EXPECT_EQ(dir.Read("outside.txt"), "keep me") << c.what;
    os::DeleteFile(dir / "download/P2PUpdater_Info/zl.Seed");
  }
}

}  // namespace

namespace {

using namespace download_testing;

// "set httpdtn" at run time: the threads beyond the new count end, the rest finish the work;
// "stat" shows the measured download rate meanwhile.
TEST_F(DownloadFixture, HttpThreadCountChangesWhileDownloading) {
  AddFile("data\\slow.bin", Pattern(120 * kPartSize, 5));
  Publish();
  doubles::NginxServer::Options slow;
  slow.root = dir / "www";
  slow.extraServerConfig = "limit_rate 100k;";
  doubles::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(slow)) << nginx.Error();
  const ConsoleRun run =
      RunOverConsole(CommandLine(nginx.Url("/"), " -OutInfoLevel 0"), dir.Path(),
                     {{"P2PState=14", "set httpdtn 1\nstat\n"}, {"P2PState=15", "quit\n"}});
  ASSERT_TRUE(run.ended) << run.output;
  ExpectDownloaded();
  const std::string log = dir.Read("bin/p2p.log");
  // Three threads started ("-HttpThread 3"); two were told to stop before the end. The third
  // ends at completion, by itself or stopped by the engine, whichever sees it first.
  EXPECT_EQ(Count(log, "m_stop=1 complete=0"), 2u)
      << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  EXPECT_EQ(Count(log, "complete=1"), 1u);
}

// "setpriority" on a running download: a range inside a known file is taken, everything else
// is refused, and nothing a 32-bit sum would wrap round slips through.
TEST_F(DownloadFixture, SetPriorityAnswersWhileDownloading) {
  AddFile("data\\slow.bin", Pattern(120 * kPartSize, 5));
  Publish();
  doubles::NginxServer::Options slow;
  slow.root = dir / "www";
  slow.extraServerConfig = "limit_rate 100k;";
  doubles::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(slow)) << nginx.Error();
  const struct {
    const char* command;
    const char* answer;
  } cases[] = {
      {"setpriority data\\slow.bin 40000 100000 1", "succeeded"},
      {"setpriority one.bin 900 100 0", "succeeded"},  // up to the last byte
      {"setpriority one.bin 900 101 1", "failed"},     // one byte past the end
      {"setpriority one.bin 0 0 1", "failed"},         // empty
      {"setpriority empty.txt 0 1 1", "failed"},
      {"setpriority missing.bin 0 100 1", "failed"},
      {"setpriority one.bin 4294967295 2 1", "failed"},  // wraps to 1 in 32 bits
      {"setpriority one.bin 4294967296 1 1", "failed"},  // not a 32-bit value
      {"setpriority one.bin -1 1 1", "failed"},
      {"setpriority one.bin 0 100", "failed"},
  };
  std::string commands;
  for (const auto& c : cases)
    commands += std::string(c.command) + "\n";
  const ConsoleRun run = RunOverConsole(CommandLine(nginx.Url("/"), " -OutInfoLevel 0"), dir.Path(),
                                        {{"P2PState=14", commands + "quit\n"}});
  ASSERT_TRUE(run.ended) << run.output;
  std::vector<std::string> answers;
  std::size_t start = 0;
  for (std::size_t lf; (lf = run.output.find('\n', start)) != std::string::npos; start = lf + 1) {
    const std::string line = run.output.substr(start, lf - start);
    if (line == "[Interactive]succeeded" || line == "[Interactive]failed")
      answers.push_back(line.substr(line.find(']') + 1));
  }
  ASSERT_EQ(answers.size(), std::size(cases)) << run.output;
  for (std::size_t i = 0; i < answers.size(); ++i)
    EXPECT_EQ(answers[i], cases[i].answer) << cases[i].command;
  const std::string log = dir.Read("bin/p2p.log");
  EXPECT_NE(log.find("SetPriority: one.bin 900 100 0"), std::string::npos);
  EXPECT_EQ(Count(log, "downloader does not start."), 0u);
}

}  // namespace

namespace {

using namespace download_testing;

// A torrent that trickles in at 10 bytes a second: "stat" is answered while it is fetched, and
// "quit" cuts the fetch short instead of waiting for it.
TEST_F(DownloadFixture, CommandsAreAnsweredWhileTheTorrentIsFetched) {
  Publish();
  doubles::NginxServer::Options slow;
  slow.root = dir / "www";
  slow.extraServerConfig = "limit_rate 10;";
  doubles::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(slow)) << nginx.Error();
  const ConsoleRun run = RunOverConsole(CommandLine(nginx.Url("/"), " -OutInfoLevel 0"), dir.Path(),
                                        {{"P2PState=5", "stat\n"}, {"IncompleteByte=", "quit\n"}});
  ASSERT_TRUE(run.ended) << run.output;
  EXPECT_EQ(run.exitCode, 0);
  const auto values = Values(run.output);
  // The answer's state is the fetch's.
  const auto state =
      std::find_if(values.begin(), values.end(), [](const auto& v) { return v.key == "UserId"; });
  ASSERT_NE(state, values.end()) << run.output;
  ASSERT_NE(state + 1, values.end());
  EXPECT_EQ((state + 1)->key, "P2PState");
  EXPECT_EQ((state + 1)->value, "5");
  const std::string log = dir.Read("bin/p2p.log");
  EXPECT_NE(log.find("Try to get torrent from"), std::string::npos);
  EXPECT_EQ(log.find("获取Torrent成功"), std::string::npos) << "the fetch ran to its end";
  EXPECT_FALSE(Has(values, "Error", "DownloadTorrent"));
}

}  // namespace
