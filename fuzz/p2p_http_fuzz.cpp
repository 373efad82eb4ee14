// The downloader's HTTP response reading: nothing crashes whatever the server sends or however
// it is split, a range fetch never hands out more bytes than the range holds, and a redirect
// never leads anywhere but to an http(s) URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "p2p/net/http_fetch.h"
#include "p2p/net/http_response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t split = data[0] % (size);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view first = bytes.substr(0, split), second = bytes.substr(split);

  p2p::HttpResponseParser parser(512);
  std::string body;
  if (parser.Feed(first, body) == p2p::HttpResponseParser::Status::kNeedMore &&
      parser.Feed(second, body) == p2p::HttpResponseParser::Status::kNeedMore)
    parser.FeedEnd();
  if (body.size() > bytes.size()) std::abort();

  p2p::HttpFetch fetch(*p2p::ParseHttpUrl("http://m/f"), {3, 9}, {1000, 1000});
  fetch.CreateRequest(0);
  std::string range;
  if (fetch.ReceiveReply(first, 1, range) == p2p::HttpFetch::Result::kMore &&
      fetch.ReceiveReply(second, 2, range) == p2p::HttpFetch::Result::kMore)
    fetch.ReceiveReply({}, 3, range);
  if (range.size() > 7) std::abort();
  fetch.HandleTimeout(5000);

  if (const auto to = p2p::ResolveRedirect(*p2p::ParseHttpUrl("http://m:81/a/f"), bytes)) {
    std::string scheme = to->substr(0, 8);
    for (char& c : scheme)
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (scheme.rfind("http://", 0) != 0 && scheme.rfind("https://", 0) != 0) std::abort();
  }
  return 0;
}
