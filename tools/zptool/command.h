// zptool's subcommands. Each file under commands/ registers one top-level word ("pkg", "patch",
// ...) with a static Registration; the word's own subcommands and options are its business.
#pragma once

#include <string>
#include <vector>

namespace zptool {

using Args = std::vector<std::string>;

struct Command {
  const char* name;     // the word after "zptool"
  const char* summary;  // one line for "zptool --help"
  // Gets the arguments after the word. Returns the exit code: 0 success, 1 failure.
  int (*run)(const Args& args);
};

struct Registration {
  explicit Registration(const Command& command);
};

// Prints "zptool: <reason>" on stderr and returns 1: every failure is one line.
int Fail(const std::string& reason);
// True when the arguments ask for help ("--help" or "-h" anywhere).
bool WantsHelp(const Args& args);
// Prints a help text on stdout and returns 0.
int PrintHelp(const std::string& text);

}  // namespace zptool
