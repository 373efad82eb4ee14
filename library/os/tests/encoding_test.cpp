/*
 * Tests the GBK and UTF-8 converters with known byte pairs in both directions, with a long text,
 * and with malformed input in either encoding, which must give nullopt rather than partial text.
 */
#include "os/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Pair {
  const char* name;
  std::string gbk;
  std::string utf8;
};

// Every row is checked in both directions, and the empty row shows that empty input gives an empty
// string, not nullopt.
const Pair kPairs[] = {
    {"empty", "", ""},
    {"ascii", "Launcher 1.0\r\n[Setting]", "Launcher 1.0\r\n[Setting]"},
    {"client", "\xBF\xCD\xBB\xA7\xB6\xCB", "\xE5\xAE\xA2\xE6\x88\xB7\xE7\xAB\xAF"},  // 客户端
    {"mixed",
     "a\xD6\xD0"
     "b",
     "a\xE4\xB8\xAD"
     "b"},                                      // a中b
    {"fullwidth", "\xA3\xA1", "\xEF\xBC\x81"},  // ！
    // A GBK extension character outside GB2312 (lead byte 0x81).
    {"extension", "\x81\x40", "\xE4\xB8\x82"},  // 丂
};

TEST(Encoding, KnownPairsBothWays) {
  for (const auto& p : kPairs) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(os::GbkToUtf8(p.gbk), p.utf8);
    EXPECT_EQ(os::Utf8ToGbk(p.utf8), p.gbk);
  }
}

TEST(Encoding, LongTextRoundTrips) {
  // Long enough to outgrow any first guess at the output size.
  std::string utf8;
  for (int i = 0; i < 5000; ++i)
    utf8 += "\xE5\xAE\xA2\xE6\x88\xB7\xE7\xAB\xAF-";
  const auto gbk = os::Utf8ToGbk(utf8);
  ASSERT_TRUE(gbk.has_value());
  // Each unit is the 9 UTF-8 bytes of the "client" row plus a hyphen; in GBK those are the row's 6
  // bytes plus the hyphen, 7 per unit, so 5000 units give 35000 bytes.
  EXPECT_EQ(gbk->size(), 5000u * 7);
  EXPECT_EQ(os::GbkToUtf8(*gbk), utf8);
}

struct Invalid {
  const char* name;
  std::string input;
};

TEST(Encoding, InvalidUtf8GivesNullopt) {
  const Invalid cases[] = {
      {"lone continuation byte",
       "a\x80"
       "b"},
      {"truncated sequence", "\xE5\xAE"},
      {"overlong slash", "\xC0\xAF"},
      {"emoji has no GBK form", "ok \xF0\x9F\x98\x80"},
  };
  // A single bad sequence anywhere makes the whole result nullopt, even after valid text, as in
  // the emoji case.
  for (const auto& c : cases)
    EXPECT_EQ(os::Utf8ToGbk(c.input), std::nullopt) << c.name;
}

TEST(Encoding, InvalidGbkGivesNullopt) {
  const Invalid cases[] = {
      {"truncated double byte", "\xBF\xCD\xBB"},
      {"lead byte alone", "\xBF"},
      {"bad trail byte", "\xBF\x20"},
      {"0xFF is no lead byte",
       "a\xFF"
       "b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(os::GbkToUtf8(c.input), std::nullopt) << c.name;
}

}  // namespace
