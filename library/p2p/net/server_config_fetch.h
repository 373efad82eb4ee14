// Fetching the server configuration file the torrent names. It comes from the update servers
// like everything else: an "http://" (or "https://") value is fetched as it stands, any other
// value is a path below the HTTP base URLs, tried in order. It is never read from the local disk.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace p2p {

class RateLimiter;

// The most bytes the file may have: it is a few lines of settings.
inline constexpr std::size_t kMaxServerConfigBytes = std::size_t{1} << 20;

// The file's bytes from the first server that has them; nullopt (each failure logged) when none
// does, the file is larger than kMaxServerConfigBytes, or `cancel` was set. `limiter` (may be
// null) paces the transfer.
[[nodiscard]] std::optional<std::string> FetchServerConfigFile(
    const std::string& path, const std::vector<std::string>& baseUrls,
    const std::atomic<bool>& cancel, RateLimiter* limiter);

}  // namespace p2p
