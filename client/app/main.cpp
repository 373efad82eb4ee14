// zp.exe, the launcher.
#include "app/startup.h"
#include "os/process.h"

// The launcher's exit code is the one RunLauncher returns for the mode it chose.
int main(int argc, char** argv) {
  return app::RunLauncher(os::CommandLineFromArgs(argc, argv));
}
