/*
 * Keeps the two rate limiters at the configured upload and download limits, reapplying them
 * whenever the config service's server-config generation changes, and turns the received-byte
 * count into a download rate about once a second.
 */
#include "p2p/net/network_service.h"

#include <cassert>

#include "os/clock.h"
#include "p2p/config/config_service.h"

namespace p2p {

olvan::Result NetworkService::Start() {
  // Start returns early until ConfigService has started, so config_ is looked up only once it is
  // ready.
  const olvan::Result ready = StartedAll({"ConfigService"});
  if (ready != olvan::Result::kDone) return ready;
  config_ = Find<IConfigService>("ConfigService");
  if (config_) {
    // The generation is stored so that Update reapplies the limits only after it changes.
    configSeen_ = config_->ServerConfigGeneration();
    const ConfigRecord record = config_->Record();
    ApplyBandwidthLimits(record.uploadBandLimitSecond, record.downloadBandLimitSecond);
  }
  return olvan::Result::kDone;
}

void NetworkService::ApplyBandwidthLimits(std::uint32_t uploadBytes, std::uint32_t downloadBytes) {
  uploadLimiter_.SetRate(uploadBytes);
  downloadLimiter_.SetRate(downloadBytes);
}

olvan::Result NetworkService::Update() {
  assert(OnDriverThread());
  if (config_ && config_->ServerConfigGeneration() != configSeen_) {
    configSeen_ = config_->ServerConfigGeneration();
    const ConfigRecord record = config_->Record();
    ApplyBandwidthLimits(record.uploadBandLimitSecond, record.downloadBandLimitSecond);
  }
  const std::uint64_t now = os::TickCount();
  // The first Update only sets the start of the measuring interval.
  if (lastMs_ == 0) lastMs_ = now;
  if (now - lastMs_ >= 1000) {
    // received_ is read once, so the rate and the next baseline use the same value.
    const std::uint64_t received = received_;
    // The rate is in KiB per second: 2,048,000 bytes over 2000 ms gives 2000 KiB / 2 s = 1000.
    downloadRate_ = static_cast<double>(received - lastReceived_) / 1024.0 /
                    (static_cast<double>(now - lastMs_) / 1000.0);
    lastReceived_ = received;
    lastMs_ = now;
  }
  return olvan::Result::kNotYet;
}

}  // namespace p2p
