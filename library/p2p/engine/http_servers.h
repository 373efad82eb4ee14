// The HTTP mirrors and the choice among them: the usable, not busy server with the smallest
// (bytes requested from it) / weight / (its measured speed) gets the next request. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace p2p {

class HttpServers {
 public:
  // Unavailable servers come back after this, busy flags are dropped after that.
  static constexpr std::uint64_t kUnavailableMs = 30000;
  static constexpr std::uint64_t kBusyMs = 5000;

  void Add(const std::string& url, int factor);
  std::size_t Size() const;
  // Picks a server, marks it busy and counts the request and its bytes. nullopt when none is
  // usable and free.
  std::optional<std::size_t> Choose(std::uint64_t bytes, std::uint64_t nowMs);
  // The request ended: its speed in kB/s when it succeeded, or the server refused it.
  void Finish(std::size_t server, bool ok, bool refused, double speedKBps);
  std::string Url(std::size_t server) const;

 private:
  struct Server {
    std::string url;
    int factor = 1;
    bool usable = true;
    bool busy = false;
    std::uint64_t busySince = 0;
    std::uint64_t unavailableSince = 0;
    std::uint64_t requests = 0;
    std::uint64_t bytesRequested = 0;
    double speed = 1;  // kB/s; starts equal for all
  };
  mutable std::mutex lock_;
  std::vector<Server> servers_;
};

}  // namespace p2p
