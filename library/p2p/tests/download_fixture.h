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
#include "os/unique_fd.h"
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
    entry.parts.push_back({p2p::PartId(static_cast<std::uint32_t>(at / kPartSize)), at, part.size(),
                           base::ToHex(base::Md5Of(part))});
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

// The program with its console on pipes: what it wrote so far, and the commands written to it.
class ConsoleProcess {
 public:
  ConsoleProcess(const std::string& commandLine, const std::string& cwd) {
    auto in = os::MakePipe();
    auto out = os::MakePipe(O_CLOEXEC | O_NONBLOCK);
    if (!in || !out) return;
    os::Process::Options options;
    options.commandLine = commandLine;
    options.currentDirectory = cwd;
    options.stdinFd = in->read.Get();
    options.stdoutFd = out->write.Get();
    process_ = os::Process::Start(options);
    input_ = std::move(in->write);
    output_ = std::move(out->read);
  }
  ~ConsoleProcess() {
    if (process_ && !process_->Wait(0)) process_->Kill();
  }
  ConsoleProcess(const ConsoleProcess&) = delete;
  ConsoleProcess& operator=(const ConsoleProcess&) = delete;

  bool Started() const { return process_.has_value(); }
  void Send(const std::string& text) {
    if (input_) (void)!write(input_.Get(), text.data(), text.size());
  }
  // Reads what has arrived; false once the program closed its output.
  bool Drain() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(output_.Get(), buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      return n < 0;
    }
  }
  // Reads until `done` holds (true) or the output ends or `ms` pass (false).
  bool ReadUntil(const std::function<bool()>& done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (!Drain() || std::chrono::steady_clock::now() > deadline) return done();
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Reads to the end of the output and waits for the program; its exit code, nullopt when it did
  // not end within `ms` (it is killed then).
  std::optional<int> Finish(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Drain() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    input_.Reset();
    if (!process_ || !process_->Wait(ms)) return std::nullopt;
    Drain();
    return process_->ExitCode().value_or(-1);
  }
  os::Process& Process() { return *process_; }

  std::string output;

 private:
  std::optional<os::Process> process_;
  os::UniqueFd input_;
  os::UniqueFd output_;
};

// Runs the program with its console on pipes; writes each step's commands once its `ready` text
// is in the output (at once when empty), and reads until the program ends.
inline ConsoleRun RunOverConsole(const std::string& commandLine, const std::string& cwd,
                                 const std::vector<Step>& steps) {
  ConsoleRun run;
  ConsoleProcess program(commandLine, cwd);
  if (!program.Started()) return run;
  for (const Step& step : steps) {
    if (!program.ReadUntil([&] { return program.output.find(step.ready) != std::string::npos; },
                           kWaitMs))
      break;
    program.Send(step.commands);
  }
  const std::optional<int> code = program.Finish(kWaitMs);
  run.output = program.output;
  run.ended = code.has_value();
  run.exitCode = code.value_or(-1);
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
  ConsoleProcess program(commandLine, cwd);
  if (!program.Started()) return run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    program.Send(poll);
    if (program.ReadUntil([&] { return done(program.output); }, 50)) break;
  }
  program.Send("quit\n");
  const std::optional<int> code = program.Finish(kWaitMs);
  run.output = program.output;
  run.ended = code.has_value();
  run.exitCode = code.value_or(-1);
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
