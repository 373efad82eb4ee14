#include "p2p/net/network_service.h"

#include "os/clock.h"

namespace p2p {

olvan::Result NetworkService::Update() {
  const std::uint64_t now = os::TickCount();
  if (lastMs_ == 0) lastMs_ = now;
  if (now - lastMs_ >= 1000) {
    const std::uint64_t received = received_;
    downloadRate_ = static_cast<double>(received - lastReceived_) / 1024.0 /
                    (static_cast<double>(now - lastMs_) / 1000.0);
    lastReceived_ = received;
    lastMs_ = now;
  }
  return olvan::Result::kNotYet;
}

}  // namespace p2p
