// The window mode without a display: the launcher window's behaviour with the console view, and
// the workers' end messages delivered to the main thread through a queue.
#pragma once

namespace ui {

// Runs until the window closes. Returns 0 when the last worker succeeded, 1 when it failed, so
// that scripts can use the launcher.
int RunConsoleWindowMode();

}  // namespace ui
