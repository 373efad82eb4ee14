/*
 * Defines the process-wide start-up globals, all starting empty, zero or false.
 */
#include "core/startup_state.h"

namespace app {

bool isWine = false;
std::string clientDir;
std::string downloadDir;
std::string logRoot;
int clientType = 0;
LaunchParameters launchParameters;
bool relaunchAfterUpdate = false;

}  // namespace app
