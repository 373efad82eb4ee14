// zp.exe, the launcher.
#include "app/startup.h"
#include "os/process.h"
#include "ui/console_window_mode.h"

// Launcher startup gets the command line and the console window mode.
int main(int argc, char** argv) {
  return app::RunLauncher(os::CommandLineFromArgs(argc, argv), &ui::RunConsoleWindowMode);
}
