/*
 * Each method takes lock_, so the rate and the virtual clock freeAtMs_ change together between
 * threads. Charge turns the bytes into time owed at the current rate, and Slice sizes transfers
 * from that same rate.
 */
#include "p2p/net/rate_limiter.h"

#include <algorithm>

namespace p2p {

void RateLimiter::SetRate(std::uint64_t bytesPerSecond) {
  std::lock_guard<std::mutex> hold(lock_);
  rate_ = bytesPerSecond;
}

std::uint64_t RateLimiter::Rate() const {
  std::lock_guard<std::mutex> hold(lock_);
  return rate_;
}

std::uint64_t RateLimiter::Charge(std::uint64_t bytes, std::uint64_t nowMs) {
  std::lock_guard<std::mutex> hold(lock_);
  // With no limit nothing is recorded and nobody waits.
  if (rate_ == 0) return 0;
  const double now = static_cast<double>(nowMs);
  // Time not used while quiet is not saved up beyond the burst.
  freeAtMs_ = std::max(freeAtMs_, now - static_cast<double>(kBurstMs));
  freeAtMs_ += static_cast<double>(bytes) * 1000.0 / static_cast<double>(rate_);
  // Example: at 10000 bytes/s, an idle limiter charged 2000 bytes at now = 5000 starts from 4900
  // and moves to 5100, so the caller waits 100 ms; the 0.5 rounds to the nearest millisecond.
  return freeAtMs_ > now ? static_cast<std::uint64_t>(freeAtMs_ - now + 0.5) : 0;
}

std::size_t RateLimiter::Slice(std::size_t minimum, std::size_t maximum) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (rate_ == 0) return maximum;
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(rate_ / 20, minimum, std::max(minimum, maximum)));
}

}  // namespace p2p
