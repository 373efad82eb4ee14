#include "p2p/engine/http_servers.h"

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
    servers.Finish(*s, true, false, 0);
  }
  EXPECT_EQ(chosen[0], 10);
  EXPECT_EQ(chosen[1], 30);
}

TEST(HttpServers, BusyAndRefusingServersWaitTheirTime) {
  p2p::HttpServers servers;
  servers.Add("http://a/", 1);
  const auto first = servers.Choose(10, 1000);
  ASSERT_TRUE(first);
  EXPECT_FALSE(servers.Choose(10, 1000));                                 // busy
  EXPECT_TRUE(servers.Choose(10, 1000 + p2p::HttpServers::kBusyMs + 1));  // busy flag too old
  servers.Finish(*first, false, true, 0);
  EXPECT_FALSE(servers.Choose(10, 7000));  // refused: unavailable
  EXPECT_TRUE(servers.Choose(10, 6001 + p2p::HttpServers::kUnavailableMs + 1));
}

}  // namespace
