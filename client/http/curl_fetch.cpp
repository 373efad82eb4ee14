#include "http/curl_fetch.h"

#include <curl/curl.h>

#include <climits>
#include <memory>
#include <mutex>

#include "http/http_response.h"

namespace http {

namespace {

// libcurl's global set-up is not safe to race with the first handles of other threads.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

CurlHandle NewHandle(const std::string& url) {
  InitCurlOnce();
  CurlHandle handle(curl_easy_init());
  if (!handle) return handle;
  curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  // Addresses come from settings and downloaded files: never read local files or other schemes.
  curl_easy_setopt(handle.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // Time limits without SIGALRM, which would hit whichever thread it likes.
  curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
  return handle;
}

// What a transfer keeps, and how many bytes of the response (headers and body) it has seen.
struct Sink {
  std::string* body = nullptr;
  std::size_t seen = 0;
  // False once the response passes kMaxResponseBytes; a short count then ends the transfer.
  bool Count(std::size_t bytes) {
    if (bytes > kMaxResponseBytes - seen) return false;
    seen += bytes;
    return true;
  }
};

std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* user) {
  if (user == nullptr) return 0;
  auto* sink = static_cast<Sink*>(user);
  if (sink->body == nullptr || !sink->Count(size * count)) return 0;
  sink->body->append(data, size * count);
  return size * count;
}

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

std::size_t CountOnly(char*, std::size_t size, std::size_t count, void* user) {
  if (!static_cast<Sink*>(user)->Count(size * count)) return 0;
  return size * count;
}

// Header lines count against the bound too: libcurl keeps them, and releases without a limit of
// their own on the header block (before the fix of CVE-2023-38039) take them without end.
void BoundHeaders(CURL* handle, Sink& sink) {
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CountOnly);
}

}  // namespace

UrlFetchResult FetchUrl(const std::string& url, long timeoutSeconds, std::string& body) {
  body.clear();
  UrlFetchResult result;
  CurlHandle handle = NewHandle(url);
  if (!handle) return result;
  Sink sink{&body};
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &AppendToString);
  BoundHeaders(handle.get(), sink);
  curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, timeoutSeconds);
  if (curl_easy_perform(handle.get()) != CURLE_OK) return result;
  result.completed =
      curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &result.status) == CURLE_OK;
  return result;
}

bool FetchUrlToString(const std::string& url, long timeoutSeconds, std::string& body) {
  const UrlFetchResult result = FetchUrl(url, timeoutSeconds, body);
  return result.completed && result.status == 200;
}

int QueryContentLength(const std::string& url) {
  CurlHandle handle = NewHandle(url);
  if (!handle) return -1;
  curl_easy_setopt(handle.get(), CURLOPT_HEADER, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_NOBODY, 1L);
  // The header lines would otherwise go to stdout; the header callback counts them.
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &Discard);
  Sink sink;
  BoundHeaders(handle.get(), sink);
  if (curl_easy_perform(handle.get()) != CURLE_OK) return -1;
  curl_off_t length = 0;
  if (curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
    return 0;
  if (length > INT_MAX) return INT_MAX;
  return static_cast<int>(length);
}

}  // namespace http
