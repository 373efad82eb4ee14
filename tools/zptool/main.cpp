// zptool, the operator's command line: packages, patch archives, patch lists, seeds and torrents.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "zptool/command.h"

namespace zptool {

namespace {

// Keeps each command in one name-ordered map that Registration objects fill, and main runs the
// entry named by the first argument with the remaining arguments. The map is a function-local
// static, so it is built on first use even when a Registration in another file runs during static
// initialisation. Fail and PrintHelp set the shared output rules: an error is one "zptool: " line
// on stderr with exit code 1, and help goes to stdout with exit code 0.
std::map<std::string, Command>& Commands() {
  static std::map<std::string, Command> commands;
  return commands;
}

}  // namespace

Registration::Registration(const Command& command) {
  // A second command with the same name replaces the first.
  Commands()[command.name] = command;
}

int Fail(const std::string& reason) {
  std::fprintf(stderr, "zptool: %s\n", reason.c_str());
  return 1;
}

bool WantsHelp(const Args& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == "--help" || a == "-h"; });
}

int PrintHelp(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  // Always ends on a newline, so empty text prints one blank line.
  if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
  return 0;
}

}  // namespace zptool

int main(int argc, char** argv) {
  using zptool::Commands;
  const std::string word = argc > 1 ? argv[1] : "";
  if (word.empty() || word == "--help" || word == "-h" || word == "help") {
    std::string text = "usage: zptool COMMAND [ARGS...]   (zptool COMMAND --help for each)\n\n";
    for (const auto& [name, command] : Commands()) {
      char line[256];
      std::snprintf(line, sizeof line, "  %-10s %s\n", name.c_str(), command.summary);
      text += line;
    }
    // A bare "zptool" is an error, so the list goes to stderr with exit 1; asked-for help goes to
    // stdout with exit 0.
    std::fputs(text.c_str(), word.empty() ? stderr : stdout);
    return word.empty() ? 1 : 0;
  }
  auto it = Commands().find(word);
  if (it == Commands().end())
    return zptool::Fail("unknown command '" + word + "' (see zptool --help)");
  // argc is at least 2 here, so argv + 2 never passes argv + argc; a lone command word gets empty
  // Args.
  return it->second.run(zptool::Args(argv + 2, argv + argc));
}
