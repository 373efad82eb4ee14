/*
 * Builds report lines and value texts, and parses report lines back into a key and a value.
 * Parsing trims with the same set of characters TrimReportText uses.
 */
#include "base/interactive/report_line.h"

#include <cstdio>

#include "base/text_trim.h"

namespace base {

std::string FormatReportLine(std::string_view tag, std::string_view text) {
  std::string line;
  line.reserve(tag.size() + text.size() + 2);
  line.push_back('[');
  line.append(tag);
  line.push_back(']');
  for (const char c : text)
    line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  return line;
}

std::string FormatFloat(double value) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%f", value);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, n);
  // Beyond 1e57 the fixed form is longer than the buffer; ask for the size instead.
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), "%f", value);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

std::string_view TrimReportText(std::string_view text) {
  return base::Trim(text, " \t\r\n");
}

std::optional<ReportValue> ParseReportLine(std::string_view line) {
  // Only the presence of "[" is checked, not its position, and the split uses the first "]". For
  // example, "[a]b]c=d" reads as key "b]c" and value "d".
  if (line.find('[') == std::string_view::npos) return std::nullopt;
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view text = TrimReportText(line.substr(close + 1));
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return ReportValue{std::string(TrimReportText(text.substr(0, eq))),
                     std::string(TrimReportText(text.substr(eq + 1)))};
}

}  // namespace base
