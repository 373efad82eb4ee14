/*
 * Runs the controller's command loop as a driver service. Start waits until the configuration,
 * network, statistics and client services report started. It then looks up their interfaces,
 * builds the command handler from them and starts the suspend blocker. Each Update on the driver
 * thread drains the channel set through SetChannel, line by line, until the handler ends the
 * reading. Stop brackets the blocker's release with the TO_QUIT and QUIT states.
 */
#include "p2p/shell/p2p_service.h"

#include <cassert>

#include <string>

#include "p2p/framework/shell_info.h"
#include "p2p/log/p2p_log.h"

namespace p2p {

olvan::Result P2PService::Init() {
  shell_.Info("P2PService::Init");
  return olvan::Result::kDone;
}

olvan::Result P2PService::Start() {
  const olvan::Result ready =
      StartedAll({"ConfigService", "NetworkService", "StatRecorderService", "P2PClientService"});
  // A not-done result from StartedAll is handed back unchanged, and nothing is looked up yet.
  if (ready != olvan::Result::kDone) return ready;
  config_ = Find<IConfigService>("ConfigService");
  auto* fileSystem = Find<IFileSystemService>("FileSystemService");
  auto* network = Find<INetworkService>("NetworkService");
  auto* client = Find<IP2PClientService>("P2PClientService");
  auto* stats = Find<IStatRecorderService>("StatRecorderService");
  if (config_ == nullptr || fileSystem == nullptr || network == nullptr || client == nullptr ||
      stats == nullptr) {
    LogError("P2PService::Start missing service interface");
    return olvan::Result::kFailed;
  }
  // The monitor lookup is not checked, so the handler may get a null monitor.
  handler_.emplace(CommandTargets{*config_, *fileSystem, *network, *client, *stats,
                                  Find<IMonitorService>("MonitorService"), Driver()},
                   shell_);
  suspendBlocker_.Start();
  shell_.Info("P2PService::Start");
  return olvan::Result::kDone;
}

olvan::Result P2PService::Update() {
  assert(OnDriverThread());
  if (readingEnded_) return olvan::Result::kDone;
  if (channel_ == nullptr || !handler_) return olvan::Result::kNotYet;
  std::string line;
  while (channel_->ReadLine(line)) {
    LogInfo("ShellInfo in=%s", line.c_str());
    const std::optional<Command> command = ParseCommand(line);
    if (!command) continue;
    if (handler_->Handle(*command) == CommandOutcome::kEndReading) {
      readingEnded_ = true;
      return olvan::Result::kDone;
    }
  }
  return olvan::Result::kNotYet;
}

olvan::Result P2PService::Stop() {
  assert(OnDriverThread());
  if (config_ != nullptr) config_->SetState(P2PState::TO_QUIT);
  suspendBlocker_.Stop();
  if (config_ != nullptr) config_->SetState(P2PState::QUIT);
  return olvan::Result::kDone;
}

}  // namespace p2p
