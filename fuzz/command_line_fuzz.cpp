// Command-line texts: the start-up reader never fails, and Windows quoting round-trips.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "core/client_directory.h"
#include "os/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  app::ParseStartupCommandLine(input);
  app::NormalizeDirectory(input, true);

  // Arguments separated by NUL bytes must come back whole after quoting and splitting.
  std::vector<std::string> args;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = input.find('\0', start);
    args.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string line;
  for (const auto& arg : args)
    line += (line.empty() ? "" : " ") + os::QuoteWindowsArgument(arg);
  if (os::SplitWindowsCommandLine(line) != args) std::abort();
  return 0;
}
