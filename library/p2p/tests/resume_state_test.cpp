/*
 * Checks the resume text written by BuildResumeState and read by ParseResumeState. It has a
 * [Global] section listing the file ids joined by '|', then one section per id with that file's
 * complete part ids and its HTTP begin location. Parsing yields every file or nothing.
 */
#include "p2p/torrent/resume_state.h"

#include <gtest/gtest.h>

namespace {

using p2p::FileId;
using p2p::PartId;

TEST(ResumeState, BuildsTheSectionFormatAndReadsItBack) {
  p2p::ResumeState state;
  // 4000000000 lies above 2^31, so the round trip also checks that the location keeps its full
  // width.
  state.files.push_back({FileId(7), {PartId(0), PartId(2)}, 4000000000u});
  // A file with no complete parts is written with nothing after the '='.
  state.files.push_back({FileId(9), {}, 5});
  const std::string text = p2p::BuildResumeState(state);
  EXPECT_EQ(text,
            "[Global]\nAllFileId = 7|9\n"
            "[7]\nCompletePartId = 0|2\nHttpBeginLocation = 4000000000\n"
            "[9]\nCompletePartId = \nHttpBeginLocation = 5\n");
  const auto parsed = p2p::ParseResumeState(text);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->files.size(), 2u);
  EXPECT_EQ(parsed->files[0].completeParts, (std::vector<PartId>{PartId(0), PartId(2)}));
  EXPECT_EQ(parsed->files[0].httpBeginLocation, 4000000000u);
  EXPECT_TRUE(parsed->files[1].completeParts.empty());
}

TEST(ResumeState, ToleratesCrLfAndSpacing) {
  const auto parsed = p2p::ParseResumeState(
      "[Global]\r\nAllFileId=1\r\n\r\n[1]\r\nCompletePartId=3|4\r\nHttpBeginLocation= 2\r\n");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->files[0].completeParts.size(), 2u);
}

TEST(ResumeState, DamagedStateIsRejectedWhole) {
  // Each text breaks one rule, and that alone must make the whole parse fail.
  const char* bad[] = {
      "",
      "[Global]\nAllFileId = 1\n",                           // no section for 1
      "[Global]\nAllFileId = 1\n[1]\nCompletePartId = 0\n",  // no begin location
      "[Global]\nAllFileId = 1\n[1]\nCompletePartId = 0|x\nHttpBeginLocation = 1\n",
      "[Global]\nAllFileId = 1||2\n",
      "AllFileId = 1\n",  // key outside a section
      "[Global\nAllFileId = 1\n",
  };
  for (const char* text : bad)
    EXPECT_FALSE(p2p::ParseResumeState(text)) << text;
}

}  // namespace
