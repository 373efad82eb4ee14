// The process-wide start-up state. Written on the main thread during start-up, before any
// window or worker thread exists; read everywhere afterwards.
#pragma once

#include <cstdint>
#include <string>

namespace app {

struct LaunchParameters {
  std::int32_t requestedSubVersion = -1;  // -1: none asked for
  std::int32_t autoStartGame = 0;
  std::int32_t autorunCode = 0;
  std::int32_t platformPort = 0;  // 0: not driven by a game platform
  bool expansionMode = false;
};

// Flags of clientType.
constexpr int kClassicResources = 1;
constexpr int kVmResources = 2;

extern bool isWine;              // always false on this platform; tests may set it
extern std::string clientDir;    // ends in "/"; every relative file name is relative to it
extern std::string downloadDir;  // clientDir + "download/"
extern std::string logRoot;      // holds the Log folder
extern int clientType;
extern LaunchParameters launchParameters;
extern bool relaunchAfterUpdate;

}  // namespace app
