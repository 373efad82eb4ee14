// The part pipeline alone: 512 parts of 1 MiB queued as the HTTP threads queue them, MD5-checked
// on the verifier threads and "written" to a store that keeps nothing, so no disk or network
// shows in the figure. Against md5sum over the same bytes from the page cache, alternating.
//   part_pipeline_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/md5.h"
#include "base/test_support/temp_dir.h"
#include "bench_support.h"
#include "os/files.h"
#include "p2p/fs/part_stores.h"
#include "p2p/fs/part_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kPartSize = 1 << 20;
constexpr std::uint32_t kParts = 512;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  bench::Rng rng{42};
  std::vector<std::string> parts;
  std::vector<std::string> digests;
  std::string all;
  for (std::uint32_t p = 0; p < kParts; ++p) {
    parts.push_back(bench::Content(rng, kPartSize));
    digests.push_back(base::ToHex(base::Md5Of(parts.back())));
    all += parts.back();
  }
  testing_support::TempDir dir;
  const std::string file = dir / "parts.bin";
  if (!os::ReplaceFileContents(file, all)) return 1;
  const std::string md5sum = "md5sum " + file + " > /dev/null";

  std::vector<double> ours;
  std::vector<double> theirs;
  for (int round = 0; round < rounds; ++round) {
    p2p::NullPartStore store;
    const auto start = Clock::now();
    {
      p2p::PartWriter writer(
          {&store}, std::uint64_t{kParts} * kPartSize,
          [&](const p2p::WriteJob& job) {
            return base::ToHex(base::Md5Of(job.data)) == digests[job.part.value];
          },
          [](const p2p::WriteJob&, bool, int, std::uint32_t) {});
      for (std::uint32_t p = 0; p < kParts; ++p)
        writer.Queue(
            {p2p::FileIndex(0), p2p::PartIndex(p), std::uint64_t{p} * kPartSize, parts[p]});
      writer.Stop();
    }
    ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    const auto md5Start = Clock::now();
    if (std::system(md5sum.c_str()) != 0) return 1;
    theirs.push_back(std::chrono::duration<double>(Clock::now() - md5Start).count());
    std::printf("round %d: ours %.3f s, md5sum %.3f s\n", round + 1, ours.back(), theirs.back());
  }
  const double mib = static_cast<double>(kParts) * kPartSize / (1 << 20);
  std::printf("median: ours %.3f s (%.0f MiB/s), md5sum %.3f s (%.0f MiB/s), ratio %.2f\n",
              Median(ours), mib / Median(ours), Median(theirs), mib / Median(theirs),
              Median(ours) / Median(theirs));
  return 0;
}
