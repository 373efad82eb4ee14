// "ConfigService": the configuration record, the download's status state with its history, and
// the server configuration file, reloaded every interval while a path for it is known.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "p2p/config/config_record.h"
#include "p2p/config/p2p_state.h"
#include "p2p/framework/service.h"

namespace p2p {

class ShellInfo;

class IConfigService : public olvan::IInterface {
 public:
  // A copy of the record as it is now (other threads change it).
  virtual ConfigRecord Record() const = 0;
  // Changes the record under its lock.
  virtual void Change(const std::function<void(ConfigRecord&)>& change) = 0;

  virtual P2PState State() const = 0;
  // Records the state, reports it as "P2PState" and logs it.
  virtual void SetState(P2PState state) = 0;
  // Every state set so far, oldest first.
  virtual std::vector<P2PState> StateHistory() const = 0;

  // Where the server configuration file is (the torrent file names it); loading starts with the
  // next update.
  virtual void SetServerConfigPath(const std::string& path) = 0;
};

class ConfigService : public olvan::DefaultService, public IConfigService {
 public:
  // Fetches the server configuration file's bytes; nullopt when it cannot be had now.
  using Fetch = std::function<std::optional<std::string>(const std::string& path)>;
  // Milliseconds of a steady clock.
  using Clock = std::function<std::uint64_t()>;

  // Without a fetch, the path is read as a local file. Without a clock, os::TickCount.
  ConfigService(ConfigRecord record, ShellInfo& shell, Fetch fetch = {}, Clock clock = {});

  olvan::Result Update() override;

  ConfigRecord Record() const override;
  void Change(const std::function<void(ConfigRecord&)>& change) override;
  P2PState State() const override;
  void SetState(P2PState state) override;
  std::vector<P2PState> StateHistory() const override;
  void SetServerConfigPath(const std::string& path) override;

 private:
  // The path to load now, when loading is on and the interval has passed; marks the load.
  std::optional<std::string> TakeDueLoad(std::uint64_t now);

  mutable std::mutex lock_;
  ConfigRecord record_;
  P2PState state_ = P2PState::BEGIN;
  std::vector<P2PState> history_;
  ShellInfo& shell_;
  Fetch fetch_;
  Clock clock_;
  std::optional<std::uint64_t> lastLoad_;  // when the file was last asked for, under lock_
};

}  // namespace p2p
