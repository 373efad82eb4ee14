// The controller's commands: a word followed by blank-separated arguments, one command a line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace p2p {

struct Command {
  std::string name;
  std::vector<std::string> args;
};

// Reads the line word by word; blanks, tabs and line ends (a CR before the line feed) only
// separate. nullopt for a line without a word.
std::optional<Command> ParseCommand(std::string_view line);

}  // namespace p2p
