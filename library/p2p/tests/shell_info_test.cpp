/*
 * Checks ShellInfo's report lines, each a bracketed tag followed by text. Which lines go out
 * depends on the level given to SetLevel. Lines reach either a sink installed with SetSink, here a
 * RecordingChannel, or the file descriptor passed to the constructor. Hold keeps the lines written
 * while it lives next to one another.
 */
#include "p2p/framework/shell_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recording_channel.h"

namespace {

using Lines = std::vector<std::string>;

TEST(ShellInfo, LevelsDecideWhichTagsGo) {
  // Interactive lines go out at every level tested, Warning lines from level 4 and Info lines from
  // level 5; level 6 adds nothing for these tags.
  const struct {
    int level;
    Lines lines;
  } cases[] = {
      {0, {"[Interactive]P2PState=1"}},
      {3, {"[Interactive]P2PState=1"}},
      {4, {"[Interactive]P2PState=1", "[Warning]slow"}},
      {5, {"[Interactive]P2PState=1", "[Warning]slow", "[Info]P2PService::Init"}},
      {6, {"[Interactive]P2PState=1", "[Warning]slow", "[Info]P2PService::Init"}},
  };
  for (const auto& c : cases) {
    p2p_test::RecordingChannel channel;
    p2p::ShellInfo shell;
    shell.SetSink(&channel);
    shell.SetLevel(c.level);
    shell.Interactive("P2PState", 1);
    shell.Warning("slow");
    shell.Info("P2PService::Init");
    EXPECT_EQ(channel.Lines(), c.lines) << c.level;
  }
}

TEST(ShellInfo, LineFeedIsAWriteOfItsOwn) {
  p2p_test::RecordingChannel channel;
  p2p::ShellInfo shell;
  shell.SetSink(&channel);
  // A float is printed with six decimals and the largest 64-bit unsigned value is printed in full;
  // each line's text and its newline reach the sink as two separate writes.
  shell.InteractiveFloat("Percentage", 12.5);
  shell.Interactive("TotalByte", std::uint64_t{18446744073709551615u});
  shell.InteractiveText("succeeded");
  EXPECT_EQ(channel.Writes(), (Lines{"[Interactive]Percentage=12.500000", "\n",
                                     "[Interactive]TotalByte=18446744073709551615", "\n",
                                     "[Interactive]succeeded", "\n"}));
}

TEST(ShellInfo, WithoutAChannelLinesGoToTheOutput) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  {
    // With no sink, the shell writes straight to the pipe's write end; the inner block destroys it
    // before that end is closed, so the read loop meets end of file.
    p2p::ShellInfo shell(fds[1]);
    shell.Interactive("P2PState", 16);
    shell.Info("x");
  }
  close(fds[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  EXPECT_EQ(out, "[Interactive]P2PState=16\n[Info]x\n");
}

// A file error's three lines stay together although other threads report meanwhile.
TEST(ShellInfo, HeldLinesStayTogether) {
  p2p_test::RecordingChannel channel;
  p2p::ShellInfo shell;
  shell.SetSink(&channel);
  std::thread noise([&] {
    for (int i = 0; i < 2000; ++i)
      shell.Interactive("VerifyPercentage", i);
  });
  for (int i = 0; i < 200; ++i) {
    // The hold lives until the end of each iteration and covers all three lines, while the noise
    // thread writes VerifyPercentage lines at the same time.
    auto hold = shell.Hold();
    shell.Interactive("ErrorCode", 5);
    shell.Interactive("ErrorFile", std::string_view("a.wdf"));
    shell.Interactive("Error", std::string_view("WriteFile"));
  }
  noise.join();
  const Lines lines = channel.Lines();
  int groups = 0;
  // Every ErrorCode line must be followed directly by its two companions, and all 200 groups must
  // be found.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "[Interactive]ErrorCode=5") continue;
    ASSERT_LT(i + 2, lines.size());
    EXPECT_EQ(lines[i + 1], "[Interactive]ErrorFile=a.wdf");
    EXPECT_EQ(lines[i + 2], "[Interactive]Error=WriteFile");
    ++groups;
  }
  EXPECT_EQ(groups, 200);
}

}  // namespace
