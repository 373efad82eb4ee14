// The HTTP mirrors and the choice among them: the usable, not busy server with the smallest
// (bytes requested from it) / weight / (its measured speed) gets the next request. A server whose
// request failed is set aside for a while that doubles with each failure in a row, from 1 s up
// to 30 s, and starts again at 1 s after a success: a dead mirror costs a request every 30 s, a
// mirror that failed once is back within a second. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace p2p {

// How a request to a server ended, as far as the server is concerned.
enum class RequestEnd {
  kOk,
  kFailed,       // refused, timed out, an error status, a short body: the server's fault
  kInterrupted,  // we cut it short (a stop, the writer busy): says nothing about the server
};

class HttpServers {
 public:
  // The longest a failing server is set aside, and the first time; busy flags are dropped after
  // kBusyMs.
  static constexpr std::uint64_t kUnavailableMs = 30000;
  static constexpr std::uint64_t kFirstBackOffMs = 1000;
  static constexpr std::uint64_t kBusyMs = 5000;

  void Add(const std::string& url, int factor);
  std::size_t Size() const;
  // Picks a server, marks it busy and counts the request and its bytes. nullopt when none is
  // usable and free.
  std::optional<std::size_t> Choose(std::uint64_t bytes, std::uint64_t nowMs);
  // When the first server set aside becomes usable again; nullopt when none is set aside.
  std::optional<std::uint64_t> NextComeBackMs() const;
  // The request ended; `speedKBps` counts for a successful one.
  void Finish(std::size_t server, RequestEnd end, double speedKBps, std::uint64_t nowMs);
  std::string Url(std::size_t server) const;

 private:
  struct Server {
    std::string url;
    int factor = 1;
    bool usable = true;
    bool busy = false;
    std::uint64_t busySince = 0;
    std::uint64_t unavailableSince = 0;
    std::uint64_t backOffMs = 0;  // how long it stays set aside
    unsigned failures = 0;        // in a row
    std::uint64_t requests = 0;
    std::uint64_t bytesRequested = 0;
    double speed = 1;  // kB/s; starts equal for all
  };
  mutable std::mutex lock_;
  std::vector<Server> servers_;
};

}  // namespace p2p
