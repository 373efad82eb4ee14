// The launcher's start-up: reads the command line, sets the start-up state, checks the client
// directory and runs the chosen mode.
#pragma once

#include <string_view>

namespace app {

// The window mode's front end, run once the start-up state is set; returns the exit code.
using WindowModeRunner = int (*)();

// Runs the whole start-up for the command-line text (the text after the program name) in the
// current directory. Returns the process's exit code.
int RunLauncher(std::string_view commandLine, WindowModeRunner runWindow);

}  // namespace app
