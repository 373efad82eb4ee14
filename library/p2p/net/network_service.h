// "NetworkService": bandwidth accounting and the limits it is given. The socket event loop, the
// own-address lookup and the IP-DNS picker come with the peers; until then it measures the HTTP
// threads' traffic, once a second from its Update, and holds the limiters that pace it.
#pragma once

#include <atomic>
#include <cstdint>

#include "p2p/framework/service.h"
#include "p2p/net/rate_limiter.h"

namespace p2p {

class IConfigService;

class INetworkService : public olvan::IInterface {
 public:
  // Current rates in kB/s.
  virtual double UploadBandWidth() const = 0;
  virtual double DownloadBandWidth() const = 0;
  // Applies the limits (bytes/s) at once.
  virtual void ApplyBandwidthLimits(std::uint32_t uploadBytes, std::uint32_t downloadBytes) = 0;
  // Counts received bytes; safe from any thread.
  virtual void CountDownload(std::uint64_t bytes) = 0;
  // What every download (HTTP now, peers later) and every upload is paced through.
  virtual RateLimiter& DownloadLimiter() = 0;
  virtual RateLimiter& UploadLimiter() = 0;
};

class NetworkService : public olvan::DefaultService, public INetworkService {
 public:
  // Applies the configured limits once the configuration has started, and again whenever a
  // server configuration is applied.
  olvan::Result Start() override;
  olvan::Result Update() override;

  double UploadBandWidth() const override { return 0; }
  double DownloadBandWidth() const override { return downloadRate_; }
  void ApplyBandwidthLimits(std::uint32_t uploadBytes, std::uint32_t downloadBytes) override;
  void CountDownload(std::uint64_t bytes) override { received_ += bytes; }
  RateLimiter& DownloadLimiter() override { return downloadLimiter_; }
  RateLimiter& UploadLimiter() override { return uploadLimiter_; }

  std::uint32_t UploadLimit() const { return static_cast<std::uint32_t>(uploadLimiter_.Rate()); }
  std::uint32_t DownloadLimit() const {
    return static_cast<std::uint32_t>(downloadLimiter_.Rate());
  }

 private:
  IConfigService* config_ = nullptr;
  std::uint64_t configSeen_ = 0;  // the server configuration generation applied
  RateLimiter uploadLimiter_;
  RateLimiter downloadLimiter_;
  std::atomic<std::uint64_t> received_{0};
  std::atomic<double> downloadRate_{0};
  std::uint64_t lastMs_ = 0;
  std::uint64_t lastReceived_ = 0;
};

}  // namespace p2p
