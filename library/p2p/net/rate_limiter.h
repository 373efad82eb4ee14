// Paces transfers to a rate shared by every thread that charges through it: each charge of bytes
// moves a virtual clock on by bytes / rate, and the caller waits until the real clock has caught
// up. A quiet limiter lets a short burst through at once. No clock of its own: callers pass the
// time in. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>

namespace p2p {

class RateLimiter {
 public:
  // How much an idle limiter lets through without a wait, in milliseconds of the rate.
  static constexpr std::uint64_t kBurstMs = 100;

  // Bytes per second; 0 for no limit.
  void SetRate(std::uint64_t bytesPerSecond);
  std::uint64_t Rate() const;
  // `bytes` went through at `nowMs`: how many milliseconds to wait before the next transfer.
  std::uint64_t Charge(std::uint64_t bytes, std::uint64_t nowMs);
  // How many bytes a transfer should take at a time so that waits stay short and even: a
  // twentieth of a second's worth, within [minimum, maximum]; `maximum` without a limit.
  std::size_t Slice(std::size_t minimum, std::size_t maximum) const;

 private:
  mutable std::mutex lock_;
  std::uint64_t rate_ = 0;
  double freeAtMs_ = 0;  // when everything charged so far has been paid for
};

}  // namespace p2p
