// The channel between the launcher and the downloader it starts, with real processes: another
// local program that connects first cannot speak for the downloader, and the downloader presents
// the token it got in its environment, and only that.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "base/interactive/network_interactive.h"
#include "os/unique_fd.h"
#include "run_download_fixture.h"

namespace {

using namespace download_testing;

// The wrapper the job starts in place of the downloader: it writes its arguments down, waits
// until the test has had its turn on the channel, then becomes the real program.
std::string HeldBack(const testing_support::TempDir& dir) {
  return "#!/bin/sh\n"
         "printf '%s\\n' \"$@\" > '" +
         dir / "args.tmp" +
         "'\n"
         "mv '" +
         dir / "args.tmp" + "' '" + dir / "args" +
         "'\n"
         "while [ ! -e '" +
         dir / "go" +
         "' ]; do sleep 0.05; done\n"
         "exec '" +
         dir / "bin/real_downloader.exe" + "' \"$@\"\n";
}

// True once the launcher end has closed the connection of `other`.
bool ClosedByTheLauncher(base::NetworkInteractive& other) {
  std::string ignored;
  other.ReadLine(ignored);
  return other.Broken();
}

TEST_F(RunDownload, AProgramThatConnectsFirstDoesNotSpeakForTheDownloader) {
  Publish(false);
  ASSERT_TRUE(nginx.Start(dir / "www")) << nginx.Error();
  ASSERT_TRUE(os::CopyFileOverwrite(ZP_DOWNLOADER, dir / "bin/real_downloader.exe"));
  InstallStandIn(HeldBack(dir));

  auto& job = StartJob(nginx.Url("/zl.torrent"), dir / "download/");
  ASSERT_TRUE(WaitFor([&] { return dir.Exists("args"); }));
  const std::string args = dir.Read("args");
  const std::string port = args.substr(args.rfind('\n', args.size() - 2) + 1);
  // Another local program knows the port (any program can read a command line): it connects
  // first and claims the download is complete; a second one connects and says nothing.
  base::NetworkInteractive hostile(static_cast<std::uint16_t>(std::stoi(port)));
  ASSERT_TRUE(hostile.Open()) << hostile.Error();
  ASSERT_TRUE(hostile.Write("[Interactive]P2PState=15\n[Interactive]TotalByte=1\n"));
  base::NetworkInteractive silent(static_cast<std::uint16_t>(std::stoi(port)));
  ASSERT_TRUE(silent.Open()) << silent.Error();
  ASSERT_TRUE(WaitFor([&] { return ClosedByTheLauncher(hostile); }));
  EXPECT_FALSE(silent.Broken());
  EXPECT_EQ(downloader::ReadProgressSnapshot().progress, 0);

  // Now the real downloader starts, connects while the silent one still waits, and does the job.
  dir.Write("go", "");
  ASSERT_EQ(job.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
  EXPECT_FALSE(job.get());
  ExpectDownloaded();
  EXPECT_TRUE(ClosedByTheLauncher(silent) || WaitFor([&] { return ClosedByTheLauncher(silent); }));
  for (const std::string& label : view.SizeLabels())
    EXPECT_NE(label, "大小:0.00 MB");  // the other program's TotalByte
}

// A listener that takes one connection and reads its first line.
class FirstLineListener {
 public:
  FirstLineListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (!fd_ || bind(fd_.Get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(fd_.Get(), 1) != 0 ||
        getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }

  std::uint16_t Port() const { return port_; }
  std::optional<std::string> FirstLine() {
    pollfd p{fd_.Get(), POLLIN, 0};
    if (poll(&p, 1, kWaitMs) != 1) return std::nullopt;
    connection_.Reset(accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    std::string line;
    char c;
    for (;;) {
      pollfd q{connection_.Get(), POLLIN, 0};
      if (poll(&q, 1, kWaitMs) != 1 || recv(connection_.Get(), &c, 1, 0) != 1) return std::nullopt;
      if (c == '\n') return line;
      line.push_back(c);
    }
  }

 private:
  os::UniqueFd fd_;
  os::UniqueFd connection_;
  std::uint16_t port_ = 0;
};

TEST_F(RunDownload, TheDownloaderPresentsTheTokenFromItsEnvironmentOnly) {
  const std::string token = "00112233445566778899aabbccddeeff";
  for (const bool given : {true, false}) {
    FirstLineListener listener;
    ASSERT_GT(listener.Port(), 0);
    os::Process::Options options;
    options.commandLine =
        CommandLine("http://127.0.0.1:1", " -InteractivePort " + std::to_string(listener.Port()));
    options.currentDirectory = dir.Path();
    if (given) options.environment = {{base::kChannelTokenVariable, token}};
    auto process = os::Process::Start(options);
    ASSERT_TRUE(process);
    const std::optional<std::string> first = listener.FirstLine();
    ASSERT_TRUE(first) << given;
    if (given) {
      EXPECT_EQ(*first, token);
      // Taken out of its environment: neither its children nor a look at the process find it.
      const auto environ =
          os::ReadWholeFile("/proc/" + std::to_string(process->Pid()) + "/environ");
      ASSERT_TRUE(environ);
      EXPECT_EQ(environ->find(token), std::string::npos);
    } else {
      EXPECT_EQ(first->front(), '[') << *first;  // started by hand: its reports, nothing else
    }
    process->Kill();
  }
}

}  // namespace
