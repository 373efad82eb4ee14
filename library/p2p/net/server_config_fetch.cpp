/*
 * Builds the list of URLs to try and fetches them in order with one HttpClient that shares the
 * caller's cancel flag and limiter. The first URL that answers OK wins. Each failure is logged,
 * naming either the size limit or the client's error, before the next URL is tried.
 */
#include "p2p/net/server_config_fetch.h"

#include <cctype>
#include <string_view>

#include "p2p/log/p2p_log.h"
#include "p2p/net/http_client.h"
#include "p2p/net/http_url.h"

namespace p2p {
namespace {

constexpr HttpLimits kConfigLimits{3000, 10000};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> FetchServerConfigFile(const std::string& path,
                                                 const std::vector<std::string>& baseUrls,
                                                 const std::atomic<bool>& cancel,
                                                 RateLimiter* limiter) {
  std::vector<std::string> urls;
  if (StartsWithNoCase(path, "http://") || StartsWithNoCase(path, "https://")) {
    urls.push_back(path);
  } else {
    for (const std::string& base : baseUrls)
      urls.push_back(JoinUrl(base, path));
  }
  HttpClient client;
  client.SetCancel(&cancel);
  client.SetRateLimiter(limiter);
  for (const std::string& url : urls) {
    // A cancel seen here stops before the next URL is started.
    if (cancel) break;
    std::string body;
    bool tooLarge = false;
    const HttpAnswer answer =
        client.Get(url, {0, std::nullopt}, kConfigLimits, [&](std::string_view bytes) {
          // The chunk that would pass the limit is not appended, and returning false refuses
          // further bytes; tooLarge then picks the log line below.
          tooLarge = body.size() + bytes.size() > kMaxServerConfigBytes;
          if (!tooLarge) body.append(bytes);
          return !tooLarge;
        });
    // Only an OK outcome returns the body; what a failed URL delivered is dropped with its local
    // body.
    if (answer.outcome == HttpOutcome::kOk) return body;
    if (tooLarge) {
      LogError("server config %s is larger than %u bytes, refused", url.c_str(),
               static_cast<unsigned>(kMaxServerConfigBytes));
    } else {
      LogInfo("server config %s: %s", url.c_str(), answer.error.c_str());
    }
  }
  return std::nullopt;
}

}  // namespace p2p
