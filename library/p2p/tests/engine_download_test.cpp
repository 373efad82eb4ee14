// The download engine in the real program: files fetched from nginx mirrors, every part
// verified, reported over the console and over the loopback channel.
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

TEST_F(DownloadFixture, ASeedNameLeavingTheDirectoryIsRefused) {
  dir.Write("outside.txt", "keep me");
  struct Case {
    const char* what;
    std::function<void(p2p::Seed&)> change;
  } cases[] = {
      {"target", [](p2p::Seed& s) { s.files[1].name = "..\\..\\escaped.bin"; }},
      {"absolute", [&](p2p::Seed& s) { s.files[1].name = dir / "escaped.bin"; }},
      {"deletion", [](p2p::Seed& s) { s.nonExist.push_back("..\\outside.txt"); }},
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
    const auto values = Values(run.output);
    EXPECT_TRUE(Has(values, "Error", "ReadSeed")) << c.what << "\n" << run.output;
    EXPECT_FALSE(Has(values, "P2PState", "11")) << c.what;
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
  // Three threads started ("-HttpThread 3"); two were told to stop.
  EXPECT_EQ(Count(log, "m_stop=1"), 2u) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  EXPECT_EQ(Count(log, "complete=1"), 1u);
}

}  // namespace
