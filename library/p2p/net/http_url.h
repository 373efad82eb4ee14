// HTTP base URLs of the mirrors and the file URLs joined from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace p2p {

struct HttpUrl {
  std::string host;
  std::uint16_t port = 80;
  std::string path;  // after the first "/" of the path, so "" for the root

  // The "Host:" value: the host, with ":port" when it is not 80.
  std::string HostHeader() const;
};

// "http://host[:port][/path]"; nullopt for another scheme, an empty host or a bad port.
std::optional<HttpUrl> ParseHttpUrl(std::string_view url);
// Where a redirect from `current` goes: an absolute "http://" or "https://" Location as it is,
// "//host/path" on the same scheme, "/path" on the same server, anything else relative to the
// current path. nullopt for any other scheme ("ftp:", "file:"): a server may send us to another
// web server, never to another kind of resource.
std::optional<std::string> ResolveRedirect(const HttpUrl& current, std::string_view location);
// A file of the download below a base URL: the seed's "\" separators become "/", and bytes
// that may not stand in a request line (space, controls, "%", "?", "#", non-ASCII) are
// percent-encoded so that a name cannot change what is requested.
std::string JoinUrl(std::string_view base, std::string_view name);

}  // namespace p2p
