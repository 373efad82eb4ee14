// "quit" ends the program promptly whatever the engine is doing: waiting on a mirror that never
// answers or stopped in the middle of a body, fetching the torrent, or scanning large files that
// are already there. Each of these once held the program for the whole time limit (10 s, 30 s)
// or the whole scan.
#include <chrono>
#include <functional>
#include <thread>

#include "download_fixture.h"
#include "scripted_server.h"

namespace {

using namespace download_testing;
using Clock = std::chrono::steady_clock;
using http_testing::ScriptedServer;

// Well below the shortest time limit a request waits out (10 s), so a stop that waits for one
// cannot pass; far above the tenth of a second a stop takes, so a busy machine does not fail it.
constexpr int kQuitMs = 5000;

struct QuitRun {
  std::string output;
  bool ready = false;
  bool ended = false;
  long long quitMs = -1;
};

// Starts the program on console pipes, waits until `ready` is in its output and `also` holds,
// sends "quit" and measures until the program has ended (at most kQuitMs).
QuitRun RunAndQuit(const std::string& commandLine, const std::string& cwd, const std::string& ready,
                   const std::function<bool()>& also) {
  QuitRun run;
  ConsoleProcess program(commandLine, cwd);
  if (!program.Started()) return run;
  run.ready = program.ReadUntil(
      [&] { return program.output.find(ready) != std::string::npos && also(); }, kWaitMs);
  if (run.ready) {
    program.Send("quit\n");
    const auto sent = Clock::now();
    while (Clock::now() - sent < std::chrono::milliseconds(kQuitMs) && !run.ended) {
      program.Drain();
      run.ended = program.Process().Wait(10);
    }
    if (run.ended)
      run.quitMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
  }
  program.Drain();
  run.output = program.output;
  return run;
}

// The torrent and the seed on nginx, the files on `mirror`: the mirror is the only server that
// has them.
struct QuitFixture : DownloadFixture {
  doubles::NginxServer meta;

  void PublishWithMirror(const std::string& mirror) {
    torrentHttp = {{mirror, 1}};
    Publish(false, "meta");
    ASSERT_TRUE(meta.Start(dir / "meta")) << meta.Error();
  }

  void ExpectPromptQuit(const QuitRun& run) {
    ASSERT_TRUE(run.ready) << run.output;
    EXPECT_TRUE(run.ended) << "still running " << kQuitMs << " ms after quit\n" << run.output;
    std::printf("quit took %lld ms\n", run.quitMs);
    EXPECT_NE(run.output.find("P2PState=17"), std::string::npos) << run.output;
  }
};

TEST_F(QuitFixture, QuitIsPromptWhileAMirrorNeverAnswers) {
  ScriptedServer silent({ScriptedServer::Mode::kSilent, {}, false, 0});
  ASSERT_TRUE(silent.ok()) << silent.error();
  PublishWithMirror(silent.Url("/"));
  const QuitRun run = RunAndQuit(CommandLine(meta.Url("/"), ""), dir.Path(), "P2PState=14",
                                 [&] { return silent.Connections() > 0; });
  ExpectPromptQuit(run);
}

TEST_F(QuitFixture, QuitIsPromptWhileAMirrorStopsInTheMiddleOfABody) {
  ScriptedServer::Options stalling;
  stalling.steps = {{std::chrono::milliseconds(0),
                     "HTTP/1.1 206 Partial Content\r\nContent-Length: 40960\r\n\r\nsome bytes"}};
  stalling.holdOpen = true;
  ScriptedServer mirror(stalling);
  ASSERT_TRUE(mirror.ok()) << mirror.error();
  PublishWithMirror(mirror.Url("/"));
  const QuitRun run = RunAndQuit(CommandLine(meta.Url("/"), ""), dir.Path(), "P2PState=14",
                                 [&] { return mirror.Connections() > 0; });
  ExpectPromptQuit(run);
}

TEST_F(QuitFixture, QuitIsPromptWhileTheTorrentIsFetched) {
  ScriptedServer silent({ScriptedServer::Mode::kSilent, {}, false, 0});
  ASSERT_TRUE(silent.ok()) << silent.error();
  const QuitRun run = RunAndQuit(CommandLine(silent.Url("/"), ""), dir.Path(), "P2PState=5",
                                 [&] { return silent.Connections() > 0; });
  ExpectPromptQuit(run);
}

// A large file already in place is read back part by part; the scan stops at the next part.
TEST_F(QuitFixture, QuitIsPromptWhileExistingFilesAreScanned) {
  constexpr std::uint64_t kSize = std::uint64_t{4} << 30;  // sparse: no disk space used
  constexpr std::uint64_t kPart = 1 << 20;
  dir.Write("download/big.bin", "");
  ASSERT_EQ(truncate((dir / "download/big.bin").c_str(), static_cast<off_t>(kSize)), 0);
  p2p::SeedEntry big;
  big.id = p2p::FileId(1);
  big.name = "big.bin";
  big.size = kSize;
  big.md5 = std::string(32, 'a');
  for (std::uint64_t at = 0; at < kSize; at += kPart)
    big.parts.push_back(
        {p2p::PartId(static_cast<std::uint32_t>(at / kPart)), at, kPart, std::string(32, 'a')});
  seed.files = {big};
  PublishWithMirror("http://127.0.0.1:1/");  // never asked: the scan comes first
  const QuitRun run =
      RunAndQuit(CommandLine(meta.Url("/"), ""), dir.Path(), "P2PState=12", [] { return true; });
  ExpectPromptQuit(run);
}

}  // namespace
