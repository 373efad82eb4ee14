#include "base/interactive/line_buffer.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

// Feeds the chunks one by one, taking every complete line after each.
Lines Split(const std::vector<std::string>& chunks, std::size_t* pending = nullptr) {
  base::LineBuffer buffer;
  Lines lines;
  std::string line;
  for (const auto& chunk : chunks) {
    buffer.Append(chunk);
    while (buffer.TakeLine(line))
      lines.push_back(line);
  }
  if (pending != nullptr) *pending = buffer.Pending();
  return lines;
}

TEST(LineBuffer, SplitsAtLineFeedsWhateverTheChunks) {
  const struct {
    std::vector<std::string> chunks;
    Lines lines;
    std::size_t pending;
  } cases[] = {
      {{"stat\n"}, {"stat"}, 0},
      {{"st", "a", "t\n"}, {"stat"}, 0},  // one line over several receives
      {{"stat\nget tb\nget qf 0\n"}, {"stat", "get tb", "get qf 0"}, 0},  // several in one
      {{"stat\nget", " tb\n"}, {"stat", "get tb"}, 0},
      {{"stat\r\n"}, {"stat\r"}, 0},  // CR stays: the command reader skips it
      {{"\n\n"}, {"", ""}, 0},
      {{"quit"}, {}, 4},  // no line feed yet: waits
      {{"a\nrest"}, {"a"}, 4},
      {{std::string("a\0b\n", 4)}, {std::string("a\0b", 3)}, 0},
  };
  for (const auto& c : cases) {
    std::size_t pending = 0;
    EXPECT_EQ(Split(c.chunks, &pending), c.lines) << c.chunks.front();
    EXPECT_EQ(pending, c.pending) << c.chunks.front();
  }
}

TEST(LineBuffer, KeepsThePartialLineUntilTheRestArrives) {
  base::LineBuffer buffer;
  std::string line = "untouched";
  buffer.Append("get q");
  EXPECT_FALSE(buffer.TakeLine(line));
  EXPECT_EQ(line, "untouched");
  buffer.Append("f 0\nse");
  ASSERT_TRUE(buffer.TakeLine(line));
  EXPECT_EQ(line, "get qf 0");
  EXPECT_FALSE(buffer.TakeLine(line));
  buffer.Append("t oil 4\n");
  ASSERT_TRUE(buffer.TakeLine(line));
  EXPECT_EQ(line, "set oil 4");
  EXPECT_EQ(buffer.Pending(), 0u);
}

// A small limit shows where the cut falls; the default one is exercised below.
TEST(LineBuffer, DropsALineLongerThanTheLimitAndKeepsTheOthers) {
  const struct {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<bool> kept;  // Append's result per chunk
    Lines lines;
    std::size_t pending;
  } cases[] = {
      {"exactly the limit", {"12345678\n"}, {true}, {"12345678"}, 0},
      {"one byte over", {"123456789\nok\n"}, {false}, {"ok"}, 0},
      {"the CR counts", {"1234567\r\n"}, {true}, {"1234567\r"}, 0},
      {"over the limit across receives",
       {"a\n12345", "6789", "0123", "45\nok\n"},
       {true, false, true, true},
       {"a", "ok"},
       0},
      {"a partial line over the limit keeps nothing", {"a\nb\n123456789"}, {false}, {"a", "b"}, 0},
      {"the limit applies to each line, not each receive",
       {"1234567\n1234567\n1234567\n123"},
       {true},
       {"1234567", "1234567", "1234567"},
       3},
  };
  for (const auto& c : cases) {
    base::LineBuffer buffer(8);
    Lines lines;
    std::string line;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      EXPECT_EQ(buffer.Append(c.chunks[i]), c.kept[i]) << c.what << " chunk " << i;
      while (buffer.TakeLine(line))
        lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(buffer.Pending(), c.pending) << c.what;
  }
}

// What a peer that never sends a line feed does to the channel: with the bytes arriving a
// receive at a time, the buffer refuses them at the limit and holds no more than that.
TEST(LineBuffer, AMultiMegabyteLineIsRefusedAtTheLimitWithBoundedBytes) {
  base::LineBuffer buffer;
  const std::string piece(1024, 'x');
  std::string line;
  std::size_t accepted = 0;
  std::size_t mostHeld = 0;
  bool refused = false;
  for (int i = 0; i < 4 * 1024; ++i) {  // 4 MiB
    if (buffer.Append(piece)) {
      if (!refused) accepted += piece.size();
    } else {
      refused = true;
    }
    EXPECT_FALSE(buffer.TakeLine(line));
    mostHeld = std::max(mostHeld, buffer.Pending());
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(accepted, base::LineBuffer::kMaxLine);  // the receive that crossed it was refused
  EXPECT_LE(mostHeld, base::LineBuffer::kMaxLine);
  // The line feed ends the dropped line; the next one is read as usual.
  EXPECT_TRUE(buffer.Append("x\nstat\n"));
  ASSERT_TRUE(buffer.TakeLine(line));
  EXPECT_EQ(line, "stat");
  EXPECT_EQ(buffer.Pending(), 0u);
}

TEST(LineBuffer, ALongLineUnderTheLimitArrivesWhole) {
  base::LineBuffer buffer;
  std::string expected;
  std::string line;
  for (int i = 0; i < 63; ++i) {
    const std::string piece(1024, static_cast<char>('a' + i % 26));
    expected += piece;
    ASSERT_TRUE(buffer.Append(piece));
    ASSERT_FALSE(buffer.TakeLine(line));
  }
  ASSERT_TRUE(buffer.Append("\n"));
  ASSERT_TRUE(buffer.TakeLine(line));
  EXPECT_EQ(line, expected);
}

TEST(LineBuffer, ClearForgetsTheLineBeingDropped) {
  base::LineBuffer buffer(4);
  EXPECT_FALSE(buffer.Append("123456"));
  buffer.Clear();
  EXPECT_TRUE(buffer.Append("ok\n"));
  std::string line;
  ASSERT_TRUE(buffer.TakeLine(line));
  EXPECT_EQ(line, "ok");
}

}  // namespace
