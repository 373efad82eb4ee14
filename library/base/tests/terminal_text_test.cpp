/*
 * Checks that TerminalSafeText removes what a terminal would act on: C0 controls, DEL, ESC
 * sequences of each kind listed and their C1 forms encoded in UTF-8. It keeps printable text,
 * including non-ASCII characters. Each invalid UTF-8 byte becomes '?', and line breaks and tabs
 * become blanks unless LineFeeds::kKeep is passed.
 */
#include "base/terminal_text.h"

#include <gtest/gtest.h>

namespace {

using base::LineFeeds;
using base::TerminalSafeText;

TEST(TerminalSafeText, DropsControlsAndEscapeSequences) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  // An OSC string runs to BEL, ST or the start of another sequence; when none of these comes, the
  // rest of the text is dropped.
  const Case cases[] = {
      {"plain text stays", "获取更新列表失败， 404 Not Found", "获取更新列表失败， 404 Not Found"},
      {"CSI colour", "a\x1b[31;1mred\x1b[0m", "ared"},
      {"CSI cursor and erase", "x\x1b[2J\x1b[H\x1b[?25ly", "xy"},
      {"OSC title ended by BEL", "\x1b]0;owned\x07text", "text"},
      {"OSC hyperlink ended by ST", "\x1b]8;;http://evil\x1b\\link\x1b]8;;\x1b\\", "link"},
      {"OSC cut by another sequence", "\x1b]0;title\x1b[31mred", "red"},
      {"OSC never ended", "ok\x1b]0;rest of the text", "ok"},
      {"DCS", "\x1bPq#0;2;0;0;0\x1b\\after", "after"},
      {"two-byte sequence",
       "\x1b"
       "cx\x1b"
       "7y",
       "xy"},
      {"ESC with intermediate", "\x1b(Bz", "z"},
      {"ESC at the end", "end\x1b", "end"},
      {"C1 CSI",
       "a\xc2\x9b"
       "31mb",
       "ab"},
      {"C1 OSC up to C1 ST",
       "\xc2\x9d"
       "0;t\xc2\x9cz",
       "z"},
      {"other C1 controls",
       "a\xc2\x85"
       "b\xc2\x80"
       "c",
       "abc"},
      {"C0 controls and DEL", std::string("a\x01\x07\x08\x7f\0b", 7), "ab"},
      {"line breaks become blanks", "one\ntwo\r\nthree\tfour", "one two  three four"},
      {"bytes that are not UTF-8",
       "a\x9b"
       "b\xe8\x8e",
       "a?b??"},
      {"overlong form of ESC",
       "a\xc0\x9b"
       "b",
       "a??b"},
      {"non-ASCII characters stay", "é😀\xc2\xa0", "é😀\xc2\xa0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TerminalSafeText(c.text), c.expected);
  }
}

TEST(TerminalSafeText, KeepsLineFeedsWhenAsked) {
  // With kKeep, the CR of "\r\n" becomes a blank while the line feed stays, and the trailing CSI
  // is dropped.
  EXPECT_EQ(TerminalSafeText("a\nb\r\nc\x1b[1m", LineFeeds::kKeep), "a\nb \nc");
  EXPECT_EQ(TerminalSafeText("a\nb", LineFeeds::kBlank), "a b");
}

}  // namespace
