// "P2PClientService": torrent and seed fetching, HTTP and P2P downloading, completion. That work
// comes with the download engine; until then the service starts after its dependencies, has no
// peers and refuses priorities as the engine does before it has started.
#pragma once

#include <cstdint>
#include <string>

#include "p2p/framework/service.h"

namespace p2p {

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
  olvan::Result Start() override {
    return StartedAll({"ConfigService", "NetworkService", "FileSystemService"});
  }

  PeerCounts Peers() const override { return {}; }
  int UserId() const override { return -1; }
  bool SetQuickLevel(int level) override;
  bool SetPriority(const std::string& fileName, std::uint32_t offset, std::uint32_t length,
                   std::uint32_t level) override;
  void SetHttpThreadNum(int) override {}
  void ApplyConnectionLimits(int, int) override {}

  int QuickLevel() const { return quickLevel_; }

 private:
  int quickLevel_ = 0;
};

}  // namespace p2p
