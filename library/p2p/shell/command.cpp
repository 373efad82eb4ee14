/*
 * The first word becomes the name and each later word an argument, in order; the loop relies on
 * ScanWord advancing line past each word it returns.
 */
#include "p2p/shell/command.h"

#include "base/c_scan.h"

namespace p2p {

std::optional<Command> ParseCommand(std::string_view line) {
  std::optional<std::string> name = base::ScanWord(line);
  if (!name) return std::nullopt;
  Command command;
  command.name = std::move(*name);
  while (std::optional<std::string> arg = base::ScanWord(line))
    command.args.push_back(std::move(*arg));
  return command;
}

}  // namespace p2p
