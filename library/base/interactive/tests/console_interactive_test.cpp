/*
 * Tests ConsoleInteractive over two pipes, one feeding its input descriptor and one receiving its
 * output. WaitLine polls ReadLine every 2 ms until a line arrives or the deadline passes. The
 * tests cover lines split or joined across writes, and Close stopping a reader that is waiting,
 * with Open working again afterwards. They also cover end of input dropping an unfinished line, an
 * overlong line being dropped, and Write failing once the output's reader is gone.
 */
#include "base/interactive/console_interactive.h"
#include "base/interactive/line_buffer.h"
#include "os/unique_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// A pipe whose ends close at scope end.
struct Pipe {
  os::Pipe ends = os::MakePipe().value_or(os::Pipe{});
  int Read() const { return ends.read.Get(); }
  int Write() const { return ends.write.Get(); }
  void CloseWrite() { ends.write.Reset(); }
  void Send(const std::string& bytes) const {
    // ASSERT_EQ only returns from Send, so after a short write the calling test goes on with a
    // failure recorded.
    ASSERT_EQ(::write(Write(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

// Returns nullopt when no line arrives within timeoutMs, so a broken reader fails the comparison
// instead of hanging the test.
std::optional<std::string> WaitLine(base::IInteractive& channel, int timeoutMs = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string line;
  while (std::chrono::steady_clock::now() < deadline) {
    if (channel.ReadLine(line)) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

TEST(ConsoleInteractive, QueuesInputLinesAndWritesOutput) {
  Pipe input;
  Pipe output;
  base::ConsoleInteractive console(input.Read(), output.Write());
  std::string line;
  EXPECT_FALSE(console.ReadLine(line));  // not open yet
  ASSERT_TRUE(console.Open());

  input.Send("sta");
  // The first line spans two writes ("sta" + "t\n"), and the third keeps its leading blanks and
  // its CR.
  input.Send("t\nget ubl\n  set oil 4\r\n");
  EXPECT_EQ(WaitLine(console), "stat");
  EXPECT_EQ(WaitLine(console), "get ubl");
  EXPECT_EQ(WaitLine(console), "  set oil 4\r");

  ASSERT_TRUE(console.Write("[Interactive]P2PState=0"));
  ASSERT_TRUE(console.Write("\n"));
  char buffer[64] = {};
  // The n > 0 guard keeps a failed read (-1) from becoming a huge string length.
  const ssize_t n = read(output.Read(), buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0),
            "[Interactive]P2PState=0\n");
}

TEST(ConsoleInteractive, CloseStopsAReaderWaitingForInput) {
  Pipe input;
  Pipe output;
  base::ConsoleInteractive console(input.Read(), output.Write());
  ASSERT_TRUE(console.Open());
  input.Send("one\n");
  EXPECT_EQ(WaitLine(console), "one");
  // The reader now waits in poll on a pipe that stays open; Close must not hang on it.
  console.Close();
  std::string line;
  EXPECT_FALSE(console.ReadLine(line));
  // Open again works on the same input.
  ASSERT_TRUE(console.Open());
  input.Send("two\n");
  EXPECT_EQ(WaitLine(console), "two");
}

TEST(ConsoleInteractive, EndOfInputDropsThePartialLine) {
  Pipe input;
  Pipe output;
  base::ConsoleInteractive console(input.Read(), output.Write());
  ASSERT_TRUE(console.Open());
  input.Send("whole\nhalf");
  // Closing the write end gives the reader end of input; "half" never gets its line feed.
  input.CloseWrite();
  EXPECT_EQ(WaitLine(console), "whole");
  // Gives the reader time to reach end of input before checking that nothing more comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string line;
  EXPECT_FALSE(console.ReadLine(line));
}

TEST(ConsoleInteractive, ALineOverTheLimitIsDroppedAndReadingGoesOn) {
  Pipe input;
  Pipe output;
  base::ConsoleInteractive console(input.Read(), output.Write());
  ASSERT_TRUE(console.Open());
  input.Send("stat\n");
  // More than a pipe holds: the reader takes it while it comes.
  const std::string piece(4096, 'x');
  // Each Send blocks once the pipe is full, so the test only gets past this loop while the reader
  // keeps draining.
  for (std::size_t sent = 0; sent < 4 * base::LineBuffer::kMaxLine; sent += piece.size())
    input.Send(piece);
  // This line feed ends the dropped line, so "get tb" is read as the next whole line.
  input.Send("\nget tb\n");
  EXPECT_EQ(WaitLine(console), "stat");
  EXPECT_EQ(WaitLine(console), "get tb");
}

TEST(ConsoleInteractive, WriteFailsWhenTheOutputIsGone) {
  Pipe input;
  Pipe output;
  base::ConsoleInteractive console(input.Read(), output.Write());
  // With no reader left on the output pipe and SIGPIPE ignored, write gets EPIPE instead of ending
  // the process.
  output.ends.read.Reset();
  signal(SIGPIPE, SIG_IGN);  // the downloader ignores it too; a write must fail, not kill
  EXPECT_FALSE(console.Write("[Interactive]x=1\n"));
}

}  // namespace
