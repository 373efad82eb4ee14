// A download set on a real nginx mirror and zl_downloader.exe run against it: the files, a
// seed and a torrent made from them, the program copied beside its log library.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/interactive/report_line.h"
#include "base/md5.h"
#include "base/test_support/pattern.h"
#include "base/test_support/refusing_port.h"
#include "base/test_support/temp_dir.h"
#include "doubles/nginx_server.h"
#include "os/files.h"
#include "os/process.h"
#include "p2p/torrent/seed_file.h"
#include "p2p/torrent/torrent_file.h"

namespace download_testing {

constexpr int kWaitMs = 60000;  // generous: the machine may be busy
constexpr std::uint64_t kPartSize = 4096;

// Bytes that differ from part to part, so a part fetched from the wrong offset fails its MD5.
inline std::string Pattern(std::size_t size, unsigned seed) {
  return testing_support::PatternBytes(size, seed);
}

inline p2p::SeedEntry EntryFor(std::uint32_t id, const std::string& name,
                               const std::string& bytes) {
  p2p::SeedEntry entry;
  entry.id = p2p::FileId(id);
  entry.name = name;
  entry.size = bytes.size();
  entry.md5 = base::ToHex(base::Md5Of(bytes));
  for (std::uint64_t at = 0; at < bytes.size(); at += kPartSize) {
    const std::string part = bytes.substr(at, kPartSize);
    entry.parts.push_back({p2p::PartIndex(static_cast<std::uint32_t>(at / kPartSize)), at,
                           part.size(), base::ToHex(base::Md5Of(part))});
  }
  return entry;
}

struct DownloadFixture : ::testing::Test {
  testing_support::TempDir dir;
  std::string program = dir / "bin/zl_downloader.exe";
  std::map<std::string, std::string> files;  // name (with "\") -> content
  p2p::Seed seed;
  std::vector<p2p::HttpSource> torrentHttp;  // the torrent's mirrors
  std::optional<std::string> torrentConfig;  // the torrent's server configuration file

  void SetUp() override {
    dir.Write("bin/.keep", "");
    ASSERT_TRUE(os::CopyFileOverwrite(ZP_DOWNLOADER, program));
    ASSERT_TRUE(os::CopyFileOverwrite(ZP_P2PLOG, dir / "bin/p2plog.dll"));
    // An empty file, a one-part file, a file with a short last part, and a few more parts.
    AddFile("empty.txt", "");
    AddFile("one.bin", Pattern(1000, 1));
    AddFile("data\\short.bin", Pattern(3 * kPartSize + 123, 2));
    AddFile("data\\big.bin", Pattern(40 * kPartSize, 3));
  }

  void AddFile(const std::string& name, const std::string& bytes) {
    files[name] = bytes;
    std::string path = name;
    for (char& c : path)
      c = c == '\\' ? '/' : c;
    dir.Write("www/" + path, bytes);
    seed.files.push_back(EntryFor(static_cast<std::uint32_t>(seed.files.size() + 10), name, bytes));
  }

  // Writes the seed (gzip when asked) and the torrent "zl.torrent" into www/ (or `root`).
  void Publish(bool gzip = false, const std::string& root = "www") {
    std::string seedBytes = p2p::BuildSeed(seed);
    if (gzip) seedBytes = p2p::Gzip(seedBytes);
    dir.Write(root + "/zl.seed", seedBytes);
    p2p::Torrent torrent;
    torrent.http = torrentHttp;
    torrent.defaultConfigFile = torrentConfig;
    torrent.seedFile.name = "zl.seed";
    torrent.seedFile.size = seedBytes.size();
    torrent.seedFile.md5 = base::ToHex(base::Md5Of(seedBytes));
    dir.Write(root + "/zl.torrent", p2p::BuildTorrent(torrent));
  }

  // Without "-DownloadLimit" in `extra`, the largest limit (1 GiB/s) rather than the default of
  // 256 KB/s, as the launcher does.
  std::string CommandLine(const std::string& urls, const std::string& extra) const {
    return os::QuoteWindowsArgument(program) + " -Dir " +
           os::QuoteWindowsArgument(dir / "download/") + " -Torrent zl.torrent -HttpUrl " + urls +
           " -HttpThread 3" + extra + " -DownloadLimit 1048576";
  }

  // Every file of the set is on disk below download/ with its exact bytes.
  void ExpectDownloaded() const {
    for (const auto& [name, bytes] : files) {
      std::string path = name;
      for (char& c : path)
        c = c == '\\' ? '/' : c;
      const auto got = os::ReadWholeFile(dir / ("download/" + path));
      ASSERT_TRUE(got) << name;
      EXPECT_TRUE(*got == bytes) << name << ": " << got->size() << " bytes";
    }
  }
};

using testing_support::RefusingPort;

inline std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// Runs the program with its console on pipes; feeds `commands` once `ready` is seen in the
// output (or at once for an empty `ready`), and reads until the program ends.
struct ConsoleRun {
  std::string output;
  int exitCode = -1;
  bool ended = false;
};

// Each step: once its text is in the output (at once when empty), its commands are written.
struct Step {
  std::string ready;
  std::string commands;
};

inline ConsoleRun RunOverConsole(const std::string& commandLine, const std::string& cwd,
                                 const std::vector<Step>& steps) {
  ConsoleRun run;
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return run;
  os::Process::Options options;
  options.commandLine = commandLine;
  options.currentDirectory = cwd;
  options.stdinFd = in[0];
  options.stdoutFd = out[1];
  auto process = os::Process::Start(options);
  close(in[0]);
  close(out[1]);
  if (!process) {
    close(in[1]);
    close(out[0]);
    return run;
  }
  std::size_t next = 0;
  auto sendReady = [&] {
    while (next < steps.size() && run.output.find(steps[next].ready) != std::string::npos) {
      (void)!write(in[1], steps[next].commands.data(), steps[next].commands.size());
      ++next;
    }
  };
  sendReady();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  char buffer[4096];
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  while (std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    run.output.append(buffer, static_cast<std::size_t>(n));
    sendReady();
  }
  close(in[1]);
  close(out[0]);
  if (!process->Wait(kWaitMs)) {
    process->Kill();
    return run;
  }
  run.ended = true;
  run.exitCode = process->ExitCode().value_or(-1);
  return run;
}

inline ConsoleRun RunOverConsole(const std::string& commandLine, const std::string& cwd,
                                 const std::string& ready, const std::string& commands) {
  return RunOverConsole(commandLine, cwd, {{ready, commands}});
}

// Runs the program on console pipes, sends `poll` every 50 ms until `done` holds for the output
// (or the time limit), then "quit", and reads until the program ends.
inline ConsoleRun RunPolling(const std::string& commandLine, const std::string& cwd,
                             const std::string& poll,
                             const std::function<bool(const std::string&)>& done) {
  ConsoleRun run;
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC | O_NONBLOCK) != 0) return run;
  os::Process::Options options;
  options.commandLine = commandLine;
  options.currentDirectory = cwd;
  options.stdinFd = in[0];
  options.stdoutFd = out[1];
  auto process = os::Process::Start(options);
  close(in[0]);
  close(out[1]);
  if (!process) {
    close(in[1]);
    close(out[0]);
    return run;
  }
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  auto nextPoll = std::chrono::steady_clock::now();
  bool quitSent = false;
  while (std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n == 0) break;
    if (n > 0) {
      run.output.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (!quitSent && done(run.output)) {
      (void)!write(in[1], "quit\n", 5);
      quitSent = true;
    } else if (!quitSent && std::chrono::steady_clock::now() >= nextPoll) {
      (void)!write(in[1], poll.data(), poll.size());
      nextPoll += std::chrono::milliseconds(50);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(in[1]);
  close(out[0]);
  if (!process->Wait(kWaitMs)) {
    process->Kill();
    return run;
  }
  run.ended = true;
  run.exitCode = process->ExitCode().value_or(-1);
  return run;
}

// The "key=value" reports of an output, in order.
inline std::vector<base::ReportValue> Values(const std::string& output) {
  std::vector<base::ReportValue> values;
  std::size_t start = 0;
  for (std::size_t lf; (lf = output.find('\n', start)) != std::string::npos; start = lf + 1) {
    if (auto v = base::ParseReportLine(output.substr(start, lf - start))) values.push_back(*v);
  }
  return values;
}

inline bool Has(const std::vector<base::ReportValue>& values, const std::string& key,
                const std::string& value) {
  for (const auto& v : values) {
    if (v.key == key && v.value == value) return true;
  }
  return false;
}

}  // namespace download_testing
