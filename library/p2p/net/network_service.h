// "NetworkService": host name and own address, bandwidth accounting, the socket event loop run
// from its Update, stale connection removal, the IP-DNS picker download. That work comes with
// the download engine; until then it starts after "ConfigService", measures no traffic and only
// keeps the limits it is given.
#pragma once

#include <atomic>
#include <cstdint>

#include "p2p/framework/service.h"

namespace p2p {

class INetworkService : public olvan::IInterface {
 public:
  // Current rates in kB/s.
  virtual double UploadBandWidth() const = 0;
  virtual double DownloadBandWidth() const = 0;
  // Applies the limits (bytes/s) at once.
  virtual void ApplyBandwidthLimits(std::uint32_t uploadBytes, std::uint32_t downloadBytes) = 0;
};

class NetworkService : public olvan::DefaultService, public INetworkService {
 public:
  olvan::Result Start() override { return StartedAll({"ConfigService"}); }

  double UploadBandWidth() const override { return 0; }
  double DownloadBandWidth() const override { return 0; }
  void ApplyBandwidthLimits(std::uint32_t uploadBytes, std::uint32_t downloadBytes) override {
    uploadLimit_ = uploadBytes;
    downloadLimit_ = downloadBytes;
  }

  std::uint32_t UploadLimit() const { return uploadLimit_; }
  std::uint32_t DownloadLimit() const { return downloadLimit_; }

 private:
  std::atomic<std::uint32_t> uploadLimit_{0};
  std::atomic<std::uint32_t> downloadLimit_{0};
};

}  // namespace p2p
