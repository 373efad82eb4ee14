#include "p2p/engine/http_servers.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(HttpServers, ChoosesByBytesPerWeightAndSpeed) {
  p2p::HttpServers servers;
  servers.Add("http://a/", 1);
  servers.Add("http://b/", 3);
  servers.Add("http://b/", 3);  // listed twice, kept once
  ASSERT_EQ(servers.Size(), 2u);
  // Weight 3 takes three times the bytes of weight 1.
  int chosen[2] = {0, 0};
  for (int i = 0; i < 40; ++i) {
    const auto s = servers.Choose(1000, 0);
    ASSERT_TRUE(s);
    ++chosen[*s];
    servers.Finish(*s, p2p::RequestEnd::kOk, 0, 0);
  }
  EXPECT_EQ(chosen[0], 10);
  EXPECT_EQ(chosen[1], 30);
}

TEST(HttpServers, ABusyServerIsFreedByItsAnswerOrAfterItsTime) {
  p2p::HttpServers servers;
  servers.Add("http://a/", 1);
  const auto first = servers.Choose(10, 1000);
  ASSERT_TRUE(first);
  EXPECT_FALSE(servers.Choose(10, 1000));                                 // busy
  EXPECT_TRUE(servers.Choose(10, 1000 + p2p::HttpServers::kBusyMs + 1));  // busy flag too old
  servers.Finish(*first, p2p::RequestEnd::kOk, 10, 7000);
  EXPECT_TRUE(servers.Choose(10, 7000));
}

// A failing server is set aside for 1 s, 2 s, 4 s ... up to 30 s with each failure in a row; a
// success starts again at 1 s; a request we cut short ourselves counts for nothing.
TEST(HttpServers, AFailingServerIsSetAsideForLongerEachTime) {
  p2p::HttpServers servers;
  servers.Add("http://a/", 1);
  std::uint64_t now = 5000;
  const std::vector<std::uint64_t> expected = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
  std::vector<std::uint64_t> waits;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto s = servers.Choose(10, now);
    ASSERT_TRUE(s) << i;
    servers.Finish(*s, p2p::RequestEnd::kFailed, 0, now);
    const std::uint64_t failedAt = now;
    ASSERT_TRUE(servers.NextComeBackMs());
    EXPECT_EQ(*servers.NextComeBackMs() - failedAt, expected[i]) << i;
    EXPECT_FALSE(servers.Choose(10, failedAt + expected[i] - 1)) << i;
    now = failedAt + expected[i];
  }
  // Back after 30 s, it answers: the next failure is set aside for 1 s again.
  const auto s = servers.Choose(10, now);
  ASSERT_TRUE(s);
  servers.Finish(*s, p2p::RequestEnd::kOk, 50, now);
  EXPECT_FALSE(servers.NextComeBackMs());
  ASSERT_TRUE(servers.Choose(10, now));
  servers.Finish(0, p2p::RequestEnd::kFailed, 0, now);
  EXPECT_EQ(*servers.NextComeBackMs() - now, 1000u);
  // Cut short by us: no failure counted, nothing set aside.
  now += 1000;
  ASSERT_TRUE(servers.Choose(10, now));
  servers.Finish(0, p2p::RequestEnd::kInterrupted, 0, now);
  EXPECT_TRUE(servers.Choose(10, now));
}

// With two mirrors, the failing one stops taking requests while it is set aside; the good one
// takes them all meanwhile.
TEST(HttpServers, RequestsGoToTheGoodMirrorWhileTheOtherIsSetAside) {
  p2p::HttpServers servers;
  servers.Add("http://bad/", 10);  // the heavier weight: chosen first
  servers.Add("http://good/", 1);
  int bad = 0;
  int good = 0;
  // One request every 10 ms for 10 s.
  for (std::uint64_t now = 0; now < 10000; now += 10) {
    const auto s = servers.Choose(1000, now);
    ASSERT_TRUE(s);
    if (*s == 0) {
      ++bad;
      servers.Finish(*s, p2p::RequestEnd::kFailed, 0, now);
    } else {
      ++good;
      servers.Finish(*s, p2p::RequestEnd::kOk, 100, now);
    }
  }
  // Tries at 0, 1, 3, 7 s: four in 10 s, against one every 10 ms without the back-off.
  EXPECT_EQ(bad, 4);
  EXPECT_EQ(good, 1000 - 4);
}

}  // namespace
