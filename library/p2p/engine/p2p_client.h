// "P2PClientService": torrent and seed fetching, HTTP downloading, completion. Peers and the
// tracker are not there yet: the engine downloads from the HTTP mirrors alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "p2p/config/config_record.h"
#include "p2p/engine/http_downloader.h"
#include "p2p/engine/http_servers.h"
#include "p2p/framework/service.h"
#include "p2p/torrent/torrent_file.h"

namespace p2p {

class IConfigService;
class IFileSystemService;
class INetworkService;
class ShellInfo;

struct PeerCounts {
  int uploadUsers = 0;    // peers downloading from us
  int downloadUsers = 0;  // peers we download from
  int connections = 0;
};

class IP2PClientService : public olvan::IInterface {
 public:
  virtual PeerCounts Peers() const = 0;
  // The id the tracker assigned; -1 before login.
  virtual int UserId() const = 0;
  virtual bool SetQuickLevel(int level) = 0;
  // A priority range of a file; false when refused.
  virtual bool SetPriority(const std::string& fileName, std::uint32_t offset, std::uint32_t length,
                           std::uint32_t level) = 0;
  // Starts or stops HTTP download threads to have `count`.
  virtual void SetHttpThreadNum(int count) = 0;
  virtual void ApplyConnectionLimits(int maxUpload, int maxDownload) = 0;
};

class P2PClient : public olvan::DefaultService, public IP2PClientService {
 public:
  // Report lines (the fetch failures) go to `shell`, which outlives the service.
  explicit P2PClient(ShellInfo& shell);
  ~P2PClient() override;

  // Starts fetching the torrent and the seed and registering the files on a thread of their
  // own, so that commands are answered meanwhile.
  olvan::Result Start() override;
  // Starts the HTTP threads once the files are registered; completion watch, pause control,
  // stall detection.
  olvan::Result Update() override;
  olvan::Result Stop() override;

  PeerCounts Peers() const override { return {}; }
  int UserId() const override { return -1; }
  bool SetQuickLevel(int level) override;
  bool SetPriority(const std::string& fileName, std::uint32_t offset, std::uint32_t length,
                   std::uint32_t level) override;
  void SetHttpThreadNum(int count) override;
  void ApplyConnectionLimits(int, int) override {}

  int QuickLevel() const { return quickLevel_; }

 private:
  // The torrent, seed and registration steps; the torrent when downloading may begin.
  std::optional<Torrent> Prepare();
  // Ends the preparing thread, cutting its requests and pauses short.
  void EndPreparing();
  // A pause between passes; false when cancelled.
  bool Pause(std::uint32_t ms);
  std::optional<Torrent> FetchTorrent();
  bool CheckSeed(const Torrent& torrent);
  bool FetchSeed(const Torrent& torrent);
  void StartDownload(const Torrent& torrent);
  // The configuration's mirrors and CDN servers join the torrent's.
  void AddConfiguredServers(const ConfigRecord& record);
  // A server configuration applied since the last look: its servers and thread count take
  // effect.
  void ApplyNewServerConfig();
  void DetectStall();

  ShellInfo& shell_;
  IConfigService* config_ = nullptr;
  IFileSystemService* fileSystem_ = nullptr;
  INetworkService* network_ = nullptr;  // may be missing: then nothing is paced
  int quickLevel_ = 0;
  HttpServers servers_;
  std::unique_ptr<HttpDownloader> downloader_;
  std::thread preparer_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> prepared_{false};  // preparer_ has ended; torrent_ is its result
  std::optional<Torrent> torrent_;
  std::mutex pauseLock_;
  std::condition_variable pauseWake_;
  std::atomic<bool> started_{false};
  std::uint64_t configSeen_ = 0;  // the server configuration generation acted on
  bool finished_ = false;
  // Stall detection: the downloaded fraction and when it last moved.
  double lastPct_ = -1;
  std::uint64_t lastMoveMs_ = 0;
  std::uint64_t lastCheckMs_ = 0;
};

}  // namespace p2p
