// What each controller command does and answers. The answers are "Interactive" report lines.
#pragma once

#include "p2p/config/config_service.h"
#include "p2p/engine/p2p_client.h"
#include "p2p/framework/service.h"
#include "p2p/fs/file_system.h"
#include "p2p/net/network_service.h"
#include "p2p/report/stat_recorder.h"
#include "p2p/shell/command.h"
#include "p2p/shell/monitor_service.h"
#include "p2p/framework/shell_info.h"

namespace p2p {

// The services a command reaches; the monitor is optional.
struct CommandTargets {
  IConfigService& config;
  IFileSystemService& fileSystem;
  INetworkService& network;
  IP2PClientService& client;
  IStatRecorderService& stats;
  IMonitorService* monitor = nullptr;
  olvan::IServiceDriver* driver = nullptr;  // asked to stop on "quit"
};

enum class CommandOutcome {
  kContinue,
  kEndReading,  // "quit" and "restart": no further commands are read
};

class CommandHandler {
 public:
  CommandHandler(CommandTargets targets, ShellInfo& shell) : t_(targets), shell_(shell) {}

  // Unknown commands are ignored without an answer.
  CommandOutcome Handle(const Command& command);

 private:
  void Stat();
  void Set(const Command& command);
  void Get(const Command& command);
  void SetPriority(const Command& command);

  CommandTargets t_;
  ShellInfo& shell_;
};

}  // namespace p2p
