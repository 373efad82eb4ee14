// "P2PService", the main service: reads and handles the controller's commands on every update,
// keeps the machine awake while it runs, and marks the download's end states when it stops.
#pragma once

#include <memory>
#include <optional>

#include "base/interactive/interactive.h"
#include "p2p/framework/service.h"
#include "p2p/shell/command_handler.h"
#include "p2p/shell/suspend_blocker.h"

namespace p2p {

class ShellInfo;

class IP2PService : public olvan::IInterface {
 public:
  // The channel commands come from; it must outlive the service's use of it.
  virtual void SetChannel(base::IInteractive* channel) = 0;
};

class P2PService : public olvan::DefaultService, public IP2PService {
 public:
  explicit P2PService(ShellInfo& shell) : shell_(shell) {}

  olvan::Result Init() override;
  olvan::Result Start() override;
  // Handles every complete command line; kDone once "quit" or "restart" ended the reading.
  olvan::Result Update() override;
  // States 16 and 17 around letting the suspend refusal go.
  olvan::Result Stop() override;

  void SetChannel(base::IInteractive* channel) override { channel_ = channel; }

 private:
  ShellInfo& shell_;
  base::IInteractive* channel_ = nullptr;
  IConfigService* config_ = nullptr;
  std::optional<CommandHandler> handler_;
  SuspendBlocker suspendBlocker_;
  bool readingEnded_ = false;
};

}  // namespace p2p
