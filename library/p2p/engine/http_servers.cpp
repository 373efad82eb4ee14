/*
 * Keeps the mirror list under one mutex and decides which mirror gets each request. Choose first
 * brings back servers whose set-aside time has run out and clears busy flags older than kBusyMs,
 * then picks the server with the lowest ratio and marks it busy. Finish clears that flag and
 * either records the speed or sets the server aside, and NextComeBackMs tells a caller with no
 * free server how long to wait. A Choose left without its Finish keeps the server busy until
 * kBusyMs has passed.
 */
#include "p2p/engine/http_servers.h"

#include <algorithm>

#include "p2p/log/p2p_log.h"

namespace p2p {

// Duplicates are matched by exact URL and ignored, so the first factor given for a URL stays, and
// adding the same list again changes nothing.
void HttpServers::Add(const std::string& url, int factor) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const Server& s : servers_) {
    if (s.url == url) return;
  }
  Server server;
  server.url = url;
  server.factor = factor;
  servers_.push_back(server);
}

std::size_t HttpServers::Size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return servers_.size();
}

std::optional<std::size_t> HttpServers::Choose(std::uint64_t bytes, std::uint64_t nowMs) {
  std::lock_guard<std::mutex> hold(lock_);
  std::optional<std::size_t> best;
  double bestRatio = 0;
  for (std::size_t i = 0; i < servers_.size(); ++i) {
    Server& s = servers_[i];
    // The subtraction is unsigned, so nowMs must not be earlier than unavailableSince. Example:
    // set aside at 10000 with backOffMs 2000, the server is usable again from 12000.
    if (!s.usable && nowMs - s.unavailableSince >= s.backOffMs) {
      s.usable = true;
      if (s.factor <= 0) s.factor = 1;
      LogInfo("CDN %s UNKNOWN", s.url.c_str());
    }
    if (s.busy && nowMs - s.busySince > kBusyMs) {
      s.busy = false;
      LogInfo("CDN %s UNKNOWN timeout.", s.url.c_str());
    }
    if (!s.usable || s.busy || s.factor <= 0) continue;
    // Example: A has 1 MB requested, factor 1, 500 kB/s, giving 2097; B has 3 MB, factor 2, 2000
    // kB/s, giving 786, so B wins. On a tie the earlier index stays.
    const double ratio = static_cast<double>(s.bytesRequested) / s.factor / s.speed;
    if (!best || ratio < bestRatio) {
      best = i;
      bestRatio = ratio;
    }
  }
  if (best) {
    Server& s = servers_[*best];
    ++s.requests;
    s.bytesRequested += bytes;
    s.busy = true;
    s.busySince = nowMs;
    LogInfo("request to server : %s", s.url.c_str());
  }
  return best;
}

std::optional<std::uint64_t> HttpServers::NextComeBackMs() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::optional<std::uint64_t> next;
  for (const Server& s : servers_) {
    if (!s.usable && (!next || s.unavailableSince + s.backOffMs < *next))
      next = s.unavailableSince + s.backOffMs;
  }
  return next;
}

void HttpServers::Finish(std::size_t server, RequestEnd end, double speedKBps,
                         std::uint64_t nowMs) {
  std::lock_guard<std::mutex> hold(lock_);
  Server& s = servers_.at(server);
  s.busy = false;
  if (end == RequestEnd::kOk) {
    s.failures = 0;
    // A zero speed keeps the old value, so the ratio's divisor stays above zero; kInterrupted only
    // clears busy.
    if (speedKBps > 0) s.speed = speedKBps;
  } else if (end == RequestEnd::kFailed) {
    ++s.failures;
    s.usable = false;
    s.unavailableSince = nowMs;
    // 1, 2, 4, 8, 16 s, then the 30 s limit (the shift stops before it could overflow).
    s.backOffMs = std::min(kFirstBackOffMs << std::min(s.failures - 1, 5u), kUnavailableMs);
  }
}

std::string HttpServers::Url(std::size_t server) const {
  std::lock_guard<std::mutex> hold(lock_);
  return servers_.at(server).url;
}

}  // namespace p2p
