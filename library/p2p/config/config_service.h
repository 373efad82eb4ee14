// "ConfigService": the configuration record, the download's status state with its history, and
// the server configuration file, fetched again every interval while a path for it is known. The
// fetch runs on a thread of its own, so that a slow server never holds up the driver; its result
// is applied by the next Update.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
  // Counts the server configuration files applied so far, so that the services that act on its
  // values see when there is something new.
  virtual std::uint64_t ServerConfigGeneration() const = 0;
};

class ConfigService : public olvan::DefaultService, public IConfigService {
 public:
  // Fetches the server configuration file named `path` (a URL, or a path below one of
  // `baseUrls`); nullopt when it cannot be had now. Runs on the loading thread and ends early
  // once `cancel` is set.
  using Fetch = std::function<std::optional<std::string>(const std::string& path,
                                                         const std::vector<std::string>& baseUrls,
                                                         const std::atomic<bool>& cancel)>;
  // Milliseconds of a steady clock.
  using Clock = std::function<std::uint64_t()>;

  // Without a fetch, no server configuration is loaded. Without a clock, os::TickCount.
  ConfigService(ConfigRecord record, ShellInfo& shell, Fetch fetch = {}, Clock clock = {});
  ~ConfigService() override;

  olvan::Result Update() override;
  // Cuts a fetch under way short and waits for its thread.
  olvan::Result Stop() override;

  ConfigRecord Record() const override;
  void Change(const std::function<void(ConfigRecord&)>& change) override;
  P2PState State() const override;
  void SetState(P2PState state) override;
  std::vector<P2PState> StateHistory() const override;
  void SetServerConfigPath(const std::string& path) override;
  std::uint64_t ServerConfigGeneration() const override { return generation_; }

  // A fetch has been started and its result not yet applied.
  bool Loading() const { return loader_ != nullptr; }
  // The fetch under way has ended (its result waits for the next Update).
  bool LoadEnded() const { return loader_ && loader_->ended; }

 private:
  struct Loader {
    std::string path;
    std::optional<std::string> bytes;
    std::atomic<bool> ended{false};
    std::thread thread;
  };
  // The path to load now, when loading is on and the interval has passed; marks the load.
  std::optional<std::string> TakeDueLoad(std::uint64_t now);
  void StartLoad(const std::string& path);
  void FinishLoad();
  void EndLoader();

  mutable std::mutex lock_;
  ConfigRecord record_;
  P2PState state_ = P2PState::BEGIN;
  std::vector<P2PState> history_;
  ShellInfo& shell_;
  Fetch fetch_;
  Clock clock_;
  std::optional<std::uint64_t> lastLoad_;  // when the file was last asked for, under lock_
  std::unique_ptr<Loader> loader_;         // driver thread only
  std::atomic<bool> cancel_{false};
  std::atomic<std::uint64_t> generation_{0};
};

}  // namespace p2p
