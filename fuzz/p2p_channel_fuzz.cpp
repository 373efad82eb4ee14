// The channel's line splitting, the downloader's command reading and the controller's report
// reading: lines come out the same however the bytes are cut into receives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/c_scan.h"
#include "base/interactive/line_buffer.h"
#include "base/interactive/report_line.h"
#include "p2p/shell/command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the receive size; the rest is the stream.
  const std::size_t chunk = 1 + data[0] % 64;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string> whole;
  {
    base::LineBuffer buffer;
    buffer.Append(stream);
    std::string line;
    while (buffer.TakeLine(line))
      whole.push_back(line);
  }
  std::vector<std::string> pieces;
  base::LineBuffer buffer;
  std::string line;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    buffer.Append(stream.substr(at, chunk));
    while (buffer.TakeLine(line))
      pieces.push_back(line);
  }
  if (pieces != whole) std::abort();
  const std::size_t lastLf = stream.rfind('\n');
  std::size_t rest = lastLf == std::string_view::npos ? stream.size() : stream.size() - lastLf - 1;
  if (rest > base::LineBuffer::kMaxLine) rest = 0;  // a partial line past the limit is dropped
  if (buffer.Pending() != rest) std::abort();

  for (const std::string& text : whole) {
    if (text.find('\n') != std::string::npos) std::abort();
    if (text.size() > base::LineBuffer::kMaxLine) std::abort();
    if (const auto command = p2p::ParseCommand(text)) {
      if (command->name.empty()) std::abort();
      for (const auto& word : command->args) {
        if (word.empty()) std::abort();
        for (char c : word) {
          if (base::IsCSpace(c)) std::abort();
        }
      }
    }
    if (const auto report = base::ParseReportLine(text)) {
      if (report->key.find('=') != std::string::npos) std::abort();
      if (base::TrimReportText(report->key) != report->key) std::abort();
      if (base::TrimReportText(report->value) != report->value) std::abort();
    }
    // A report the downloader writes comes back as its key and value.
    const std::string key(base::TrimReportText(text.substr(0, text.find_first_of("=[]"))));
    if (!key.empty()) {
      const auto back = base::ParseReportLine(base::FormatReportLine("Interactive", key + "=v"));
      if (!back || back->key != key || back->value != "v") std::abort();
    }
  }
  return 0;
}
