// The downloader's report lines ("[" tag "]" text) and the value texts inside them, and how the
// controller reads a report back into a key and a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Report tags.
inline constexpr std::string_view kTagInteractive = "Interactive";
inline constexpr std::string_view kTagWarning = "Warning";
inline constexpr std::string_view kTagInfo = "Info";

// "[" + tag + "]" + text, without the line feed (the writer sends that separately). A line feed
// or carriage return inside the text becomes a blank: a value from outside (a file name) must not
// end the line and make the rest read as a report of its own.
std::string FormatReportLine(std::string_view tag, std::string_view text);

// Value texts: integers in decimal, floating-point values with six decimals ("%f").
std::string FormatFloat(double value);

struct ReportValue {
  std::string key;
  std::string value;
};

// The controller's reading of one line: only lines holding both "[" and "]" count; the text after
// the first "]" is trimmed (blank, tab, CR, LF), split at its first "=", and both sides trimmed.
// nullopt for lines without those brackets or without "=".
std::optional<ReportValue> ParseReportLine(std::string_view line);

// Trims blanks, tabs, CRs and LFs at both ends.
std::string_view TrimReportText(std::string_view text);

}  // namespace base
