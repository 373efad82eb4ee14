/*
 * Tests report lines, which are a bracketed tag followed by text. FormatReportLine turns line
 * breaks in the text into blanks, and FormatFloat prints six decimals. ParseReportLine takes the
 * text after the first "]", splits it at the first "=", and trims blanks, tabs and CR around key
 * and value.
 */
#include "base/interactive/report_line.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportLine, FormatsTagAndText) {
  EXPECT_EQ(base::FormatReportLine(base::kTagInteractive, "P2PState=14"),
            "[Interactive]P2PState=14");
  EXPECT_EQ(base::FormatReportLine(base::kTagInfo, "P2PService::Init"), "[Info]P2PService::Init");
  // Empty text yields the tag alone.
  EXPECT_EQ(base::FormatReportLine(base::kTagWarning, ""), "[Warning]");
}

TEST(ReportLine, ALineBreakInsideTheTextCannotStartAnotherReport) {
  const std::string line =
      base::FormatReportLine(base::kTagInteractive, "VerifyFilename=a\n[Interactive]P2PState=15\r");
  // Both "\n" and "\r" become blanks, so the embedded "[Interactive]" lands in the middle of one
  // line.
  EXPECT_EQ(line, "[Interactive]VerifyFilename=a [Interactive]P2PState=15 ");
  const auto report = base::ParseReportLine(line);
  ASSERT_TRUE(report);
  // The key ends at the first "=", so the smuggled report stays inside the value.
  EXPECT_EQ(report->key, "VerifyFilename");
}

TEST(ReportLine, FloatsHaveSixDecimals) {
  EXPECT_EQ(base::FormatFloat(0), "0.000000");
  EXPECT_EQ(base::FormatFloat(100), "100.000000");
  // Rounded at the sixth decimal: 12.3456789 gives 12.345679.
  EXPECT_EQ(base::FormatFloat(12.3456789), "12.345679");
  EXPECT_EQ(base::FormatFloat(-0.5), "-0.500000");
  const std::string big = base::FormatFloat(1e70);  // longer than the quick buffer
  EXPECT_GT(big.size(), 70u);
  // 1e70 prints with 71 digits before the point.
  EXPECT_TRUE(big.ends_with(".000000")) << big;
}

TEST(ReportLine, ControllerReadsKeyAndValue) {
  const struct {
    const char* line;
    bool taken;
    const char* key;
    const char* value;
  } cases[] = {
      {"[Interactive]P2PState=14", true, "P2PState", "14"},
      {"[Interactive]  Percentage = 12.5 \r", true, "Percentage", "12.5"},
      {"[Interactive]\tFileName=:", true, "FileName", ":"},
      {"[Interactive]Url=http://a/b?x=1&y=2", true, "Url", "http://a/b?x=1&y=2"},  // first "="
      {"[Interactive]Key=", true, "Key", ""},
      {"[Interactive]=v", true, "", "v"},
      {"[Info]speed=3", true, "speed", "3"},  // any tag with "=" is stored
      {"noise [x] a]b=c", true, "a]b", "c"},  // text after the first "]"
      {"[Interactive]succeeded", false, "", ""},
      {"Interactive]A=1", false, "", ""},
      {"[Interactive A=1", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    const auto report = base::ParseReportLine(c.line);
    // ASSERT stops at the first case whose acceptance differs, because the key and value checks
    // below would mean nothing.
    ASSERT_EQ(report.has_value(), c.taken) << c.line;
    if (!report) continue;
    EXPECT_EQ(report->key, c.key) << c.line;
    EXPECT_EQ(report->value, c.value) << c.line;
  }
}

}  // namespace
