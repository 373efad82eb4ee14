// The downloader against aria2c on one 1 GiB file from a local nginx: ours with 4 HTTP threads
// and 1 MiB parts (every part MD5-checked, the new file fully scanned first, as a fresh download
// does), aria2c with -x4 -s4 -k1M. Runs alternate; prints each time, the ratio of the medians
// and our peak RSS. Ours is timed to the first "stat" answering "IncompleteByte=0" (asked every
// 20 ms) and, separately, to state 15, which waits for the one-second completion tick.
//   p2p_download_bench [ROUNDS] [PATH/TO/zl_downloader.exe]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/md5.h"
#include "base/test_support/temp_dir.h"
#include "doubles/nginx_server.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/unique_fd.h"
#include "p2p/torrent/seed_file.h"
#include "p2p/torrent/torrent_file.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kFileSize = std::uint64_t{1} << 30;
constexpr std::uint64_t kPartSize = std::uint64_t{1} << 20;

// Writes the test file part by part and builds its seed entry on the way.
bool MakeFile(const std::string& path, p2p::SeedEntry& entry) {
  std::ofstream out(path, std::ios::binary);
  std::string part(kPartSize, '\0');
  std::uint32_t x = 12345;
  base::Md5 whole;
  entry.name = "big.bin";
  entry.size = kFileSize;
  for (std::uint64_t at = 0; at < kFileSize; at += kPartSize) {
    for (std::size_t i = 0; i < part.size(); i += 4) {
      x = x * 1103515245u + 12345u;
      std::memcpy(&part[i], &x, 4);
    }
    out.write(part.data(), static_cast<std::streamsize>(part.size()));
    whole.Update(part);
    entry.parts.push_back({p2p::PartId(static_cast<std::uint32_t>(at / kPartSize)), at, kPartSize,
                           base::ToHex(base::Md5Of(part))});
    if ((at / kPartSize) % 128 == 0)
      std::fprintf(stderr, "making the test file: %llu MiB\r",
                   static_cast<unsigned long long>(at >> 20));
  }
  std::fprintf(stderr, "\n");
  entry.md5 = base::ToHex(whole.Finish());
  return static_cast<bool>(out);
}

long PeakRssKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

struct OurRun {
  double complete = -1;  // "stat" first answers "IncompleteByte=0": every byte verified and written
  double state15 = -1;   // the one-second completion tick reported "P2PState=15"
  long peakKb = -1;
};

// Our downloader to completion, asking "stat" every 20 ms once downloading; its peak RSS is
// read before it is told to quit.
OurRun RunOurs(const std::string& program, const std::string& url, const std::string& work) {
  OurRun run;
  auto in = os::MakePipe();
  auto out = os::MakePipe();
  if (!in || !out) return run;
  os::Process::Options options;
  options.commandLine = os::QuoteWindowsArgument(program) + " -Dir " +
                        os::QuoteWindowsArgument(work + "/dl/") +
                        " -Torrent zl.torrent -HttpThread 4 -OutInfoLevel 0 -DownloadLimit 1048576"
                        " -HttpUrl " +
                        url;
  options.currentDirectory = work;
  options.stdinFd = in->read.Get();
  options.stdoutFd = out->write.Get();
  const auto start = Clock::now();
  auto process = os::Process::Start(options);
  in->read.Reset();
  out->write.Reset();
  if (!process) return run;
  fcntl(out->read.Get(), F_SETFL, O_NONBLOCK);
  std::string output;
  char buffer[4096];
  auto lastStat = Clock::now();
  while (Clock::now() - start < std::chrono::minutes(5)) {
    const ssize_t n = read(out->read.Get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
    const double now = std::chrono::duration<double>(Clock::now() - start).count();
    if (run.complete < 0 && output.find("IncompleteByte=0\n") != std::string::npos)
      run.complete = now;
    if (output.find("P2PState=15") != std::string::npos) {
      run.state15 = now;
      if (run.complete < 0) run.complete = now;
      run.peakKb = PeakRssKb(process->Pid());
      (void)!write(in->write.Get(), "quit\n", 5);
      break;
    }
    if (output.find("Error=") != std::string::npos) {
      std::fprintf(stderr, "our downloader failed:\n%s\n", output.c_str());
      process->Kill();
      break;
    }
    if (output.find("P2PState=14") != std::string::npos &&
        Clock::now() - lastStat > std::chrono::milliseconds(20)) {
      (void)!write(in->write.Get(), "stat\n", 5);
      lastStat = Clock::now();
    }
    if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  in->write.Reset();
  out->read.Reset();
  process->Wait(60000);
  return run;
}

double RunAria2(const std::string& url, const std::string& work) {
  const std::string command =
      "aria2c -q -x4 -s4 -k1M --file-allocation=falloc "
      "--allow-overwrite=true --auto-file-renaming=false -d '" +
      work + "/aria' -o big.bin '" + url + "big.bin'";
  const auto start = Clock::now();
  const int rc = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return rc == 0 ? seconds : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string program = argc > 2
                                  ? argv[2]
                                  : std::string(os::DirectoryPart(os::CurrentExecutablePath())) +
                                        "/../library/p2p/zl_downloader.exe";
  if (access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "no downloader at %s; pass its path as the second argument\n",
                 program.c_str());
    return 1;
  }
  testing_support::TempDir work;
  p2p::Seed seed;
  seed.files.emplace_back();
  work.Write("www/.keep", "");
  if (!MakeFile(work / "www/big.bin", seed.files[p2p::FileIndex(0)])) {
    std::fprintf(stderr, "cannot write the 1 GiB test file under %s\n", work.Path().c_str());
    return 1;
  }
  const std::string seedBytes = p2p::BuildSeed(seed);
  work.Write("www/zl.seed", seedBytes);
  p2p::Torrent torrent;
  torrent.seedFile = {
      p2p::FileId(0), "zl.seed", seedBytes.size(), base::ToHex(base::Md5Of(seedBytes)), {}};
  work.Write("www/zl.torrent", p2p::BuildTorrent(torrent));
  doubles::NginxServer nginx;
  doubles::NginxServer::Options options;
  options.root = work / "www";
  options.gzip = false;
  if (!nginx.Start(options)) {
    std::fprintf(stderr, "nginx did not start: %s\n", nginx.Error().c_str());
    return 1;
  }
  const std::string url = nginx.Url("/");

  std::vector<double> ours, tick, aria;
  long peakKb = 0;
  for (int round = 0; round < rounds; ++round) {
    const OurRun r = RunOurs(program, url, work.Path());
    // Only one downloaded copy on disk at a time: 2 GiB at most with the source.
    std::system(("rm -rf '" + work.Path() + "/dl'").c_str());
    const double a = RunAria2(url, work.Path());
    std::system(("rm -rf '" + work.Path() + "/aria'").c_str());
    std::printf(
        "round %d: zl_downloader %.2f s complete, %.2f s state 15 (peak RSS %ld kB), aria2c "
        "%.2f s\n",
        round + 1, r.complete, r.state15, r.peakKb, a);
    std::fflush(stdout);
    if (r.state15 < 0 || a < 0) return 1;
    ours.push_back(r.complete);
    tick.push_back(r.state15);
    aria.push_back(a);
    peakKb = std::max(peakKb, r.peakKb);
  }
  const double mo = Median(ours), mt = Median(tick), ma = Median(aria);
  std::printf(
      "median: zl_downloader %.2f s complete (%.2f s to state 15), aria2c %.2f s, ratio %.2f "
      "(%.2f to state 15); peak RSS %.1f MB\n",
      mo, mt, ma, mo / ma, mt / ma, static_cast<double>(peakKb) / 1024.0);
  return 0;
}
