// The launcher end takes only the connection that presents its token: other local programs that
// connect first, send reports, send nothing or crowd the port do not become the channel.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/interactive/network_interactive.h"
#include "os/unique_fd.h"

namespace {

using base::NetworkInteractive;
using Clock = std::chrono::steady_clock;

// A plain TCP client on 127.0.0.1, as any other local program could open one.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ =
        fd_ && connect(fd_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }

  bool Connected() const { return connected_; }
  bool Send(const std::string& bytes) const {
    return send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // True once the launcher end has closed this connection.
  bool ClosedByPeer() const {
    pollfd p{fd_.Get(), POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char byte;
    const ssize_t n = recv(fd_.Get(), &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

 private:
  os::UniqueFd fd_;
  bool connected_ = false;
};

// Calls ReadLine as the launcher's polls do, collecting lines, until `done` holds or a generous
// limit passes (the machine may be loaded). True when `done` held.
bool Pump(NetworkInteractive& launcher, std::vector<std::string>& lines,
          const std::function<bool()>& done) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  std::string line;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    if (launcher.ReadLine(line)) {
      lines.push_back(line);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

bool PortRefusesConnections(std::uint16_t port) {
  return !RawClient(port).Connected();
}

TEST(ChannelHandshake, AProgramThatConnectsFirstIsNotTakenForTheDownloader) {
  NetworkInteractive launcher;
  ASSERT_TRUE(launcher.Open()) << launcher.Error();
  RawClient hostile(launcher.Port());
  ASSERT_TRUE(hostile.Connected());
  ASSERT_TRUE(hostile.Send("[Interactive]P2PState=15\n"));
  RawClient silent(launcher.Port());
  ASSERT_TRUE(silent.Connected());

  std::vector<std::string> lines;
  ASSERT_TRUE(Pump(launcher, lines, [&] { return hostile.ClosedByPeer(); }));
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(launcher.Connected());
  EXPECT_FALSE(launcher.Write("stat\n"));

  // The silent one is still waiting to present something; the downloader is taken anyway.
  NetworkInteractive downloader(launcher.Port(), launcher.Token());
  ASSERT_TRUE(downloader.Open()) << downloader.Error();
  ASSERT_TRUE(downloader.Write("[Interactive]P2PState=5\n"));
  ASSERT_TRUE(Pump(launcher, lines, [&] { return !lines.empty(); }));
  EXPECT_EQ(lines, std::vector<std::string>{"[Interactive]P2PState=5"});
  EXPECT_TRUE(launcher.Connected());
  ASSERT_TRUE(launcher.Write("stat\n"));
  ASSERT_TRUE(Pump(downloader, lines, [&] { return lines.size() == 2; }));
  EXPECT_EQ(lines.back(), "stat");

  // Once the downloader is there the others are sent away and nobody else may connect.
  ASSERT_TRUE(Pump(launcher, lines, [&] { return silent.ClosedByPeer(); }));
  EXPECT_TRUE(PortRefusesConnections(launcher.Port()));
}

TEST(ChannelHandshake, EveryOtherFirstLineIsRefused) {
  const struct {
    const char* what;
    std::function<std::string(const std::string& token)> firstBytes;
  } cases[] = {
      {"a report", [](const std::string&) { return "[Interactive]P2PState=15\n"; }},
      {"an empty line", [](const std::string&) { return "\n"; }},
      {"another token",
       [](const std::string& token) {
         std::string other = token;
         other[7] = other[7] == '0' ? '1' : '0';
         return other + "\n";
       }},
      {"the token cut short", [](const std::string& token) { return token.substr(1) + "\n"; }},
      {"the token and more", [](const std::string& token) { return token + "0\n"; }},
      {"the token and a CR", [](const std::string& token) { return token + "\r\n"; }},
      {"the token without a line feed and more bytes",
       [](const std::string& token) { return token + "[Interactive]P2PState=15"; }},
  };
  for (const auto& c : cases) {
    NetworkInteractive launcher;
    ASSERT_TRUE(launcher.Open()) << launcher.Error();
    RawClient hostile(launcher.Port());
    ASSERT_TRUE(hostile.Connected()) << c.what;
    ASSERT_TRUE(hostile.Send(c.firstBytes(launcher.Token()) + "[Interactive]P2PState=15\n"));
    std::vector<std::string> lines;
    ASSERT_TRUE(Pump(launcher, lines, [&] { return hostile.ClosedByPeer(); })) << c.what;
    EXPECT_TRUE(lines.empty()) << c.what;

    NetworkInteractive downloader(launcher.Port(), launcher.Token());
    ASSERT_TRUE(downloader.Open()) << c.what << ": " << downloader.Error();
    ASSERT_TRUE(downloader.Write("[Interactive]P2PState=5\n"));
    ASSERT_TRUE(Pump(launcher, lines, [&] { return !lines.empty(); })) << c.what;
    EXPECT_EQ(lines, std::vector<std::string>{"[Interactive]P2PState=5"}) << c.what;
  }
}

// The downloader started by hand has no token to send: its first line is refused like any.
TEST(ChannelHandshake, ADownloaderEndWithoutTheTokenIsRefused) {
  NetworkInteractive launcher;
  ASSERT_TRUE(launcher.Open()) << launcher.Error();
  NetworkInteractive stranger(launcher.Port());
  ASSERT_TRUE(stranger.Open()) << stranger.Error();
  ASSERT_TRUE(stranger.Write("[Interactive]P2PState=15\n"));
  std::vector<std::string> lines;
  ASSERT_TRUE(Pump(launcher, lines, [&] {
    std::string ignored;
    stranger.ReadLine(ignored);
    return stranger.Broken();
  }));
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(launcher.Connected());
}

TEST(ChannelHandshake, ATokenArrivingInPiecesIsTakenWithTheLinesAfterIt) {
  NetworkInteractive launcher;
  ASSERT_TRUE(launcher.Open()) << launcher.Error();
  const std::string token = launcher.Token();
  RawClient downloader(launcher.Port());
  ASSERT_TRUE(downloader.Connected());
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& piece : {token.substr(0, 5), token.substr(5, 20), token.substr(25)}) {
    ASSERT_TRUE(downloader.Send(piece));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(launcher.ReadLine(line));
    EXPECT_FALSE(launcher.Connected());
  }
  // The first reports come in the same write as the line feed that ends the token.
  ASSERT_TRUE(downloader.Send("\n[Interactive]P2PState=5\n[Interactive]P2PState=7\n"));
  ASSERT_TRUE(Pump(launcher, lines, [&] { return lines.size() == 2; }));
  EXPECT_EQ(lines,
            (std::vector<std::string>{"[Interactive]P2PState=5", "[Interactive]P2PState=7"}));
}

TEST(ChannelHandshake, AConnectionThatStaysSilentIsClosedAfterTheHandshakeTime) {
  NetworkInteractive launcher;
  launcher.SetHandshakeTimeout(std::chrono::milliseconds(200));
  ASSERT_TRUE(launcher.Open()) << launcher.Error();
  RawClient silent(launcher.Port());
  ASSERT_TRUE(silent.Connected());
  std::vector<std::string> lines;
  ASSERT_TRUE(Pump(launcher, lines, [&] { return silent.ClosedByPeer(); }));
  // The launcher end still listens for the downloader.
  NetworkInteractive downloader(launcher.Port(), launcher.Token());
  ASSERT_TRUE(downloader.Open()) << downloader.Error();
  ASSERT_TRUE(downloader.Write("hello\n"));
  ASSERT_TRUE(Pump(launcher, lines, [&] { return !lines.empty(); }));
  EXPECT_EQ(lines, std::vector<std::string>{"hello"});
}

TEST(ChannelHandshake, ACrowdOfSilentConnectionsDoesNotKeepTheDownloaderOut) {
  NetworkInteractive launcher;
  ASSERT_TRUE(launcher.Open()) << launcher.Error();
  std::vector<std::unique_ptr<RawClient>> crowd;
  std::string line;
  for (int i = 0; i < 50; ++i) {
    crowd.push_back(std::make_unique<RawClient>(launcher.Port()));
    ASSERT_TRUE(crowd.back()->Connected()) << i;
    if (i % 10 == 0) {
      EXPECT_FALSE(launcher.ReadLine(line));
    }
  }
  NetworkInteractive downloader(launcher.Port(), launcher.Token());
  ASSERT_TRUE(downloader.Open()) << downloader.Error();
  ASSERT_TRUE(downloader.Write("hello\n"));
  for (int i = 0; i < 50; ++i)
    crowd.push_back(std::make_unique<RawClient>(launcher.Port()));  // and more after it
  std::vector<std::string> lines;
  ASSERT_TRUE(Pump(launcher, lines, [&] { return !lines.empty(); }));
  EXPECT_EQ(lines, std::vector<std::string>{"hello"});
}

TEST(ChannelHandshake, ALineOverTheLimitDropsTheConnection) {
  NetworkInteractive launcher;
  ASSERT_TRUE(launcher.Open()) << launcher.Error();
  NetworkInteractive downloader(launcher.Port(), launcher.Token());
  ASSERT_TRUE(downloader.Open()) << downloader.Error();
  ASSERT_TRUE(downloader.Write("[Interactive]P2PState=5\n"));
  std::vector<std::string> lines;
  ASSERT_TRUE(Pump(launcher, lines, [&] { return !lines.empty(); }));

  // 1 KiB writes without a line feed, read as they come, until the launcher end gives up.
  const std::string piece(1024, 'x');
  std::size_t sent = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  std::string line;
  while (!launcher.Broken() && Clock::now() < deadline) {
    if (sent < 1024 * 1024 && downloader.Write(piece)) sent += piece.size();
    while (launcher.ReadLine(line))
      lines.push_back(line);
  }
  ASSERT_TRUE(launcher.Broken());
  EXPECT_GT(sent, base::LineBuffer::kMaxLine);
  EXPECT_FALSE(launcher.Connected());
  EXPECT_FALSE(launcher.Write("stat\n"));
  EXPECT_EQ(lines.size(), 1u);
  // Nothing sent afterwards is read, not even a line feed that would end the long line.
  downloader.Write("\n[Interactive]P2PState=15\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(launcher.ReadLine(line));
}

}  // namespace
