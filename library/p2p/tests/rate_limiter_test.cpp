// The download limit: the limiter on its own with the clock driven by the test, and the program
// downloading under "-DownloadLimit".
#include "p2p/net/rate_limiter.h"

#include <chrono>

#include "download_fixture.h"

namespace {

TEST(RateLimiter, ChargesAreSpreadOverTheRate) {
  p2p::RateLimiter limiter;
  EXPECT_EQ(limiter.Charge(1 << 30, 0), 0u);  // no limit
  limiter.SetRate(100000);                    // 100 kB/s: 100 bytes a millisecond
  const struct {
    std::uint64_t bytes;
    std::uint64_t atMs;
    std::uint64_t waitMs;
  } steps[] = {
      {10000, 1000, 0},     // the burst: a tenth of a second's worth goes through at once
      {10000, 1000, 100},   // the next tenth waits its turn
      {20000, 1000, 300},   // and so on, whatever thread charges it
      {0, 1300, 0},         // caught up
      {50000, 2000, 400},   // quiet since 1300: only the burst was saved up (100 ms of 700)
      {1000, 2400, 10},     // paid until 2400, then 10 ms more
      {100000, 5000, 900},  // after a long pause again only the burst
  };
  for (const auto& s : steps)
    EXPECT_EQ(limiter.Charge(s.bytes, s.atMs), s.waitMs) << s.bytes << " at " << s.atMs;
  // A change of rate applies to the next charge.
  limiter.SetRate(0);
  EXPECT_EQ(limiter.Charge(1 << 20, 5000), 0u);
}

TEST(RateLimiter, ReadsAreSlicedToATwentiethOfASecond) {
  p2p::RateLimiter limiter;
  EXPECT_EQ(limiter.Slice(4096, 65536), 65536u);
  limiter.SetRate(200000);
  EXPECT_EQ(limiter.Slice(4096, 65536), 10000u);
  limiter.SetRate(10000);
  EXPECT_EQ(limiter.Slice(4096, 65536), 4096u);
  limiter.SetRate(1u << 30);
  EXPECT_EQ(limiter.Slice(4096, 65536), 65536u);
}

using namespace download_testing;

// 400 KiB at 200 KB/s cannot take less than about two seconds; without the limit the same
// download from a local nginx takes a few milliseconds. A busy machine only makes it longer.
TEST_F(DownloadFixture, TheDownloadLimitPacesTheMirrors) {
  files.clear();
  seed.files.clear();
  AddFile("big.bin", Pattern(100 * kPartSize, 6));
  Publish();
  doubles::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir / "www")) << nginx.Error();
  const auto start = std::chrono::steady_clock::now();
  const ConsoleRun run = RunOverConsole(CommandLine(nginx.Url("/"), " -DownloadLimit 200"),
                                        dir.Path(), "P2PState=15", "get dbl\nquit\n");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(run.ended) << run.output;
  ExpectDownloaded();
  EXPECT_TRUE(Has(Values(run.output), "MaxDownloadBandWidth", "204800")) << run.output;
  const double bytes = 100.0 * kPartSize;
  const double burst = 204800.0 * p2p::RateLimiter::kBurstMs / 1000.0;
  std::printf("%.0f bytes at 200 KB/s took %.2f s\n", bytes, seconds);
  EXPECT_GE(seconds, (bytes - burst) / 204800.0) << "faster than the limit";
}

}  // namespace
