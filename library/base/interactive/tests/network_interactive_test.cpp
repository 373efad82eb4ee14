#include "base/interactive/network_interactive.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "os/unique_fd.h"

namespace {

using base::NetworkInteractive;

// ReadLine never blocks; wait for a line with a generous limit (the machine may be loaded).
std::optional<std::string> WaitLine(base::IInteractive& channel, int timeoutMs = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string line;
  while (std::chrono::steady_clock::now() < deadline) {
    if (channel.ReadLine(line)) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

// A listening launcher end and a connected downloader end, accepted.
struct ConnectedPair {
  NetworkInteractive launcher;
  std::optional<NetworkInteractive> downloader;

  void Connect() {
    ASSERT_TRUE(launcher.Open()) << launcher.Error();
    downloader.emplace(launcher.Port(), launcher.Token());
    ASSERT_TRUE(downloader->Open()) << downloader->Error();
    // The launcher end takes the connection inside ReadLine, once the token has arrived; the
    // downloader says hello so that there is a line to wait for.
    ASSERT_TRUE(downloader->Write("hello\n"));
    ASSERT_EQ(WaitLine(launcher), "hello");
  }
};

TEST(NetworkInteractive, LauncherEndListensOnARandomPort) {
  NetworkInteractive launcher;
  ASSERT_TRUE(launcher.Open()) << launcher.Error();
  EXPECT_GE(launcher.Port(), 10000);
  EXPECT_EQ(launcher.Token().size(), 32u);
  EXPECT_EQ(launcher.Token().find_first_not_of("0123456789abcdef"), std::string::npos);
  // Nobody connected yet: both operations fail quietly.
  std::string line;
  EXPECT_FALSE(launcher.ReadLine(line));
  EXPECT_FALSE(launcher.Write("stat\n"));
  EXPECT_FALSE(launcher.Connected());

  // A second launcher in the same second gets its own port and its own token.
  NetworkInteractive second;
  ASSERT_TRUE(second.Open()) << second.Error();
  EXPECT_NE(second.Port(), launcher.Port());
  EXPECT_NE(second.Token(), launcher.Token());
}

TEST(NetworkInteractive, ListensOnLoopbackOnly) {
  NetworkInteractive launcher;
  ASSERT_TRUE(launcher.Open()) << launcher.Error();
  // Every other IPv4 address of this machine must refuse the port.
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  int tried = 0;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in address = *reinterpret_cast<sockaddr_in*>(it->ifa_addr);
    if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) continue;
    address.sin_port = htons(launcher.Port());
    const os::UniqueFd fd(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(fd);
    EXPECT_NE(connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << inet_ntoa(address.sin_addr);
    ++tried;
  }
  freeifaddrs(list);
  if (tried == 0) GTEST_SKIP() << "no IPv4 address besides loopback";
}

TEST(NetworkInteractive, CarriesLinesBothWays) {
  ConnectedPair pair;
  ASSERT_NO_FATAL_FAILURE(pair.Connect());
  EXPECT_TRUE(pair.launcher.Connected());

  // Commands from the launcher: split over writes, several in one write.
  ASSERT_TRUE(pair.launcher.Write("st"));
  ASSERT_TRUE(pair.launcher.Write("at\nget tb\nget qf 0\n"));
  EXPECT_EQ(WaitLine(*pair.downloader), "stat");
  EXPECT_EQ(WaitLine(*pair.downloader), "get tb");
  EXPECT_EQ(WaitLine(*pair.downloader), "get qf 0");

  // Reports from the downloader: text and line feed in separate writes.
  ASSERT_TRUE(pair.downloader->Write("[Interactive]P2PState=0"));
  ASSERT_TRUE(pair.downloader->Write("\n"));
  EXPECT_EQ(WaitLine(pair.launcher), "[Interactive]P2PState=0");

  // A line without its line feed waits in the buffer.
  ASSERT_TRUE(pair.downloader->Write("[Interactive]Tot"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string line;
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(pair.launcher.ReadLine(line));
  ASSERT_TRUE(pair.downloader->Write("alByte=7\n"));
  EXPECT_EQ(WaitLine(pair.launcher), "[Interactive]TotalByte=7");
}

TEST(NetworkInteractive, MoreThanOneReceiveOfLines) {
  ConnectedPair pair;
  ASSERT_NO_FATAL_FAILURE(pair.Connect());
  std::string many;
  for (int i = 0; i < 500; ++i)
    many += "[Interactive]Line=" + std::to_string(i) + "\n";
  ASSERT_TRUE(pair.downloader->Write(many));
  for (int i = 0; i < 500; ++i)
    ASSERT_EQ(WaitLine(pair.launcher), "[Interactive]Line=" + std::to_string(i));
}

TEST(NetworkInteractive, AClosedPeerEndsTheChannel) {
  ConnectedPair pair;
  ASSERT_NO_FATAL_FAILURE(pair.Connect());
  ASSERT_TRUE(pair.downloader->Write("last\npartial"));
  pair.downloader->Close();
  // What arrived before the end is still read; then nothing more, and no reconnection.
  EXPECT_EQ(WaitLine(pair.launcher), "last");
  std::string line;
  EXPECT_FALSE(pair.launcher.ReadLine(line));
  EXPECT_TRUE(pair.launcher.Broken());
  EXPECT_FALSE(pair.downloader->Write("x\n"));
  // The first send after the peer closed may still be taken by the kernel; later ones fail
  // (without SIGPIPE ending the test).
  bool failed = false;
  for (int i = 0; i < 100 && !failed; ++i) {
    failed = !pair.launcher.Write("stat\n");
    if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(failed);
}

TEST(NetworkInteractive, DownloaderEndFailsWithoutAListener) {
  NetworkInteractive launcher;
  ASSERT_TRUE(launcher.Open()) << launcher.Error();
  const std::uint16_t port = launcher.Port();
  launcher.Close();
  NetworkInteractive downloader(port);
  EXPECT_FALSE(downloader.Open());
  EXPECT_NE(downloader.Error().find("127.0.0.1:" + std::to_string(port)), std::string::npos)
      << downloader.Error();
  std::string line;
  EXPECT_FALSE(downloader.ReadLine(line));
  EXPECT_FALSE(downloader.Write("x\n"));
}

}  // namespace
