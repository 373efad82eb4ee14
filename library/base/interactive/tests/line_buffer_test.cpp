#include "base/interactive/line_buffer.h"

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

}  // namespace
