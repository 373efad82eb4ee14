#include "os/shell_open.h"

#include <cstdlib>

#include "os/process.h"

namespace os {

bool OpenWithDefaultApplication(const std::string& target) {
  if (target.empty()) return false;
  const char* configured = std::getenv("ZP_OPEN_COMMAND");
  const std::string program =
      configured != nullptr && *configured != '\0' ? configured : "xdg-open";
  Process::Options options;
  options.applicationName = program;
  // Quoting round-trips exactly, so the opener's argv is {program, target} whatever the target
  // holds; no shell ever sees it.
  options.commandLine = QuoteWindowsArgument(program) + " " + QuoteWindowsArgument(target);
  auto opener = Process::Start(options);
  if (!opener) return false;
  opener->Detach();
  return true;
}

}  // namespace os
