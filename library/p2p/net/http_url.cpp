#include "p2p/net/http_url.h"

#include <cctype>

#include "p2p/torrent/xml_numbers.h"

namespace p2p {

// Port 80 is left out, matching what clients send by default.
std::string HttpUrl::HostHeader() const {
  return port == 80 ? host : host + ":" + std::to_string(port);
}

std::optional<HttpUrl> ParseHttpUrl(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (url.size() < kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    // kScheme is lower case, so only the URL's characters are folded.
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return std::nullopt;
  }
  url.remove_prefix(kScheme.size());
  const std::size_t slash = url.find('/');
  std::string_view authority = url.substr(0, slash);
  HttpUrl result;
  if (slash != std::string_view::npos) result.path = std::string(url.substr(slash + 1));
  // The last colon separates the port, so "host:8080" gives 8080; a port of 0 or anything
  // ParseUnsigned refuses rejects the URL.
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos) {
    const auto port = ParseUnsigned(authority.substr(colon + 1), 65535);
    if (!port || *port == 0) return std::nullopt;
    result.port = static_cast<std::uint16_t>(*port);
    authority = authority.substr(0, colon);
  }
  // '@' is refused, so user information cannot stand in the authority.
  if (authority.empty() || authority.find_first_of(" \r\n@") != std::string_view::npos)
    return std::nullopt;
  result.host = std::string(authority);
  return result;
}

std::optional<std::string> ResolveRedirect(const HttpUrl& current, std::string_view location) {
  auto startsWith = [&](std::string_view prefix) {
    if (location.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(location[i])) != prefix[i]) return false;
    }
    return true;
  };
  if (startsWith("http://") || startsWith("https://")) return std::string(location);
  if (startsWith("//")) return "http:" + std::string(location);
  // A scheme is letters, digits, "+", "-", "." before a ":" that comes before any "/".
  const std::size_t colon = location.find(':');
  // A colon before the first slash marks a scheme, so "ftp:x" is refused while "a/b:c" stays
  // relative; with no slash at all, any colon counts.
  if (colon != std::string_view::npos && colon < location.find('/')) return std::nullopt;
  const std::string origin = "http://" + current.HostHeader() + "/";
  if (!location.empty() && location.front() == '/') return origin + std::string(location.substr(1));
  const std::size_t lastSlash = current.path.rfind('/');
  const std::string directory =
      lastSlash == std::string::npos ? std::string() : current.path.substr(0, lastSlash + 1);
  return origin + directory + std::string(location);
}

std::string JoinUrl(std::string_view base, std::string_view name) {
  std::string url(base);
  if (url.empty() || url.back() != '/') url += '/';
  // Leading separators are dropped so the name joins with the single "/" after the base.
  while (!name.empty() && (name.front() == '\\' || name.front() == '/'))
    name.remove_prefix(1);
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      url += '/';
    } else if (byte <= 0x20 || byte >= 0x7f || c == '%' || c == '?' || c == '#') {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 15];
    } else {
      url += c;
    }
  }
  return url;
}

}  // namespace p2p
