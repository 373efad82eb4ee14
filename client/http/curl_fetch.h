// The small transfers that go through libcurl: settings files and content-length queries.
#pragma once

#include <string>

namespace http {

// GET into `body` (cleared first) with a time limit in seconds. True when the transfer
// completed with status 200; `body` holds whatever arrived, also on failure. Only http and
// https URLs are fetched; redirects are not followed. A response (header lines and body) of more
// than kMaxResponseBytes breaks the transfer off.
bool FetchUrlToString(const std::string& url, long timeoutSeconds, std::string& body);

// The same GET, telling a transfer that completed with another status (an error page arrived
// whole) from one that broke off or never started.
struct UrlFetchResult {
  bool completed = false;  // libcurl finished the transfer
  long status = 0;         // the HTTP status when completed
};
UrlFetchResult FetchUrl(const std::string& url, long timeoutSeconds, std::string& body);

// The length the server announces for `url` (a HEAD request): -1 when the request failed (header
// lines past kMaxResponseBytes included) or no length was sent, 0 when libcurl cannot tell.
// Lengths beyond the int range give INT_MAX.
int QueryContentLength(const std::string& url);

}  // namespace http
