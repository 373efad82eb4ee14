// zl_downloader.exe as the launcher runs it: a real process, driven over the loopback channel or
// its console.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/interactive/network_interactive.h"
#include "base/interactive/report_line.h"
#include "base/test_support/temp_dir.h"
#include "os/files.h"
#include "os/process.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::TempDir;

constexpr int kWaitMs = 30000;  // generous: the machine may be busy

// A client directory with the downloader in bin/ beside its log library, as the launcher
// extracts it.
struct DownloaderFixture : ::testing::Test {
  TempDir dir;
  std::string program = dir / "bin/zl_downloader.exe";

  void SetUp() override {
    dir.Write("bin/.keep", "");
    ASSERT_TRUE(os::CopyFileOverwrite(ZP_DOWNLOADER, program));
    ASSERT_TRUE(os::CopyFileOverwrite(ZP_P2PLOG, dir / "bin/p2plog.dll"));
  }

  std::string CommandLine(const std::string& extra) const {
    return os::QuoteWindowsArgument(program) + " -Dir " +
           os::QuoteWindowsArgument(dir / "download/") + extra;
  }
};

// Reads the launcher end until `done` says so or time runs out; keeps every report line.
struct Reports {
  std::vector<std::string> lines;
  std::vector<base::ReportValue> values;  // the "=" lines in arrival order

  bool ReadUntil(base::IInteractive& channel, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    std::string line;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      if (!channel.ReadLine(line)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      Add(line);
    }
    return true;
  }
  void Add(const std::string& line) {
    lines.push_back(line);
    if (auto value = base::ParseReportLine(line)) values.push_back(*value);
  }
  bool Has(const std::string& key, const std::string& value) const {
    for (const auto& v : values) {
      if (v.key == key && v.value == value) return true;
    }
    return false;
  }
  std::vector<std::string> KeysFrom(std::size_t first) const {
    std::vector<std::string> keys;
    for (std::size_t i = first; i < values.size(); ++i)
      keys.push_back(values[i].key);
    return keys;
  }
};

const std::vector<std::string> kStatKeys = {"UserId",
                                            "P2PState",
                                            "Percentage",
                                            "PercentageDownloaded",
                                            "CurUpdatePercentage",
                                            "IncompleteByte",
                                            "UploadBandWidth",
                                            "DownloadBandWidth",
                                            "UploadUserNum",
                                            "DownloadUserNum",
                                            "ConnectNum"};

TEST_F(DownloaderFixture, DrivenOverTheLoopbackChannel) {
  base::NetworkInteractive launcher;
  ASSERT_TRUE(launcher.Open()) << launcher.Error();
  os::Process::Options options;
  options.commandLine = CommandLine(" -InteractivePort " + std::to_string(launcher.Port()));
  // The launcher end takes only a downloader that presents its token.
  options.environment = {{base::kChannelTokenVariable, launcher.Token()}};
  options.currentDirectory = dir.Path();
  auto process = os::Process::Start(options);
  ASSERT_TRUE(process);

  Reports reports;
  // The launcher end accepts inside ReadLine; the main service reports its start. Without a
  // torrent name or a mirror the engine ends at once in state 6, next to the commands.
  ASSERT_TRUE(reports.ReadUntil(launcher, [&] {
    return std::find(reports.lines.begin(), reports.lines.end(), "[Info]P2PService::Start") !=
               reports.lines.end() &&
           reports.Has("Error", "DownloadTorrent");
  }));

  // Ctrl+C is swallowed.
  ASSERT_EQ(kill(process->Pid(), SIGINT), 0);

  // "stat": every key, in order.
  ASSERT_TRUE(launcher.Write("stat\n"));
  const std::size_t statStart = reports.values.size();
  ASSERT_TRUE(reports.ReadUntil(launcher, [&] { return reports.values.size() >= statStart + 11; }));
  EXPECT_EQ(reports.KeysFrom(statStart), kStatKeys);
  EXPECT_TRUE(reports.Has("P2PState", "6"));
  EXPECT_TRUE(reports.Has("Error", "DownloadTorrent"));
  EXPECT_TRUE(reports.Has("UserId", "-1"));

  // Settings, with a blank-led command and a CR before the line feed.
  ASSERT_TRUE(launcher.Write("set ubl 1\n  get ubl\r\nset oil 7\nget oil\nget qf 0\n"));
  ASSERT_TRUE(reports.ReadUntil(launcher, [&] { return reports.Has("FileName", ":"); }));
  EXPECT_TRUE(reports.Has("MaxUploadBandWidth", "3072"));
  EXPECT_TRUE(reports.Has("P2PLogLevel", "5"));

  // "quit": the main service reports its stop, and the program ends with 0.
  ASSERT_TRUE(launcher.Write("quit\n"));
  ASSERT_TRUE(process->Wait(kWaitMs));
  EXPECT_EQ(process->ExitCode(), 0);
  ASSERT_TRUE(reports.ReadUntil(launcher, [&] { return reports.Has("P2PState", "17"); }));
  const auto toQuit =
      std::find(reports.lines.begin(), reports.lines.end(), "[Interactive]P2PState=16");
  const auto quit =
      std::find(reports.lines.begin(), reports.lines.end(), "[Interactive]P2PState=17");
  EXPECT_LT(toQuit, quit);

  // The log library wrote beside the program.
  const std::string log = dir.Read("bin/p2p.log");
  EXPECT_NE(log.find("ShellInfo in=stat"), std::string::npos);
  EXPECT_NE(log.find("ConfigService::SetState state=17"), std::string::npos);
  EXPECT_NE(log.find("exit main 5"), std::string::npos);
}

// Reads a descriptor to its end (or the time limit).
std::string ReadToEnd(int fd) {
  std::string out;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  char buffer[4096];
  while (Clock::now() < deadline) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Reads until `text` has arrived (or the pipe ends).
std::string ReadUntilText(int fd, const std::string& text) {
  std::string out;
  char c;
  while (out.find(text) == std::string::npos) {
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out += c;
  }
  return out;
}

TEST_F(DownloaderFixture, DrivenOverItsConsole) {
  int in[2];
  int out[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  os::Process::Options options;
  options.commandLine = CommandLine(" -OutInfoLevel 0");
  options.currentDirectory = dir.Path();
  options.stdinFd = in[0];
  options.stdoutFd = out[1];
  auto process = os::Process::Start(options);
  close(in[0]);
  close(out[1]);
  ASSERT_TRUE(process);
  // The engine's states and its "Error" first, so that the order of the reports is fixed.
  std::string output = ReadUntilText(out[0], "Error=DownloadTorrent\n");
  const std::string commands = "stat\nset dbl 5000000\nget dbl\nget qf 0\nquit\n";
  ASSERT_EQ(write(in[1], commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
  output += ReadToEnd(out[0]);
  close(in[1]);
  close(out[0]);
  ASSERT_TRUE(process->Wait(kWaitMs));
  EXPECT_EQ(process->ExitCode(), 0);

  Reports reports;
  std::size_t start = 0;
  for (std::size_t lf; (lf = output.find('\n', start)) != std::string::npos; start = lf + 1)
    reports.Add(output.substr(start, lf - start));
  // States 5 and 6 and the "Error" of the missing torrent, then the answers.
  std::vector<std::string> expected = {"P2PState", "P2PState", "Error"};
  expected.insert(expected.end(), kStatKeys.begin(), kStatKeys.end());
  expected.insert(expected.end(), {"MaxDownloadBandWidth", "FileName", "P2PState", "P2PState"});
  EXPECT_EQ(reports.KeysFrom(0), expected) << output;  // level 0: no "Info" lines
  EXPECT_TRUE(reports.Has("MaxDownloadBandWidth", "1073741824"));
  EXPECT_TRUE(reports.Has("FileName", ":"));
}

// The state letter of /proc/<pid>/stat; nullopt once the process is gone altogether.
std::optional<char> ProcessState(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  const auto paren = text.rfind(')');
  if (paren == std::string::npos || paren + 2 >= text.size()) return std::nullopt;
  return text[paren + 2];
}

TEST_F(DownloaderFixture, EndsWhenItsParentEnds) {
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  // A shell starts the downloader and stays as its parent until killed.
  os::Process::Options options;
  options.applicationName = "/bin/sh";
  options.commandLine =
      "sh -c " + os::QuoteWindowsArgument(CommandLine(" & echo pid=$!; exec sleep 600"));
  options.currentDirectory = dir.Path();
  options.stdoutFd = out[1];
  auto shell = os::Process::Start(options);
  close(out[1]);
  ASSERT_TRUE(shell);

  // The downloader writes to the shell's output too: wait until its services run.
  std::string output;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  char buffer[512];
  while (output.find("[Info]P2PService::Start") == std::string::npos && Clock::now() < deadline) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ASSERT_NE(output.find("[Info]P2PService::Start"), std::string::npos) << output;
  const auto at = output.find("pid=");
  ASSERT_NE(at, std::string::npos) << output;
  const int pid = std::stoi(output.substr(at + 4));

  ASSERT_TRUE(shell->Kill());
  bool ended = false;
  while (!ended && Clock::now() < deadline + std::chrono::milliseconds(kWaitMs)) {
    const auto state = ProcessState(pid);
    ended = !state || *state == 'Z' || *state == 'X';
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(out[0]);
  if (!ended) kill(pid, SIGKILL);
  EXPECT_TRUE(ended);
}

}  // namespace
