// The bytes of the launcher's HTTP GET, without sockets: URL splitting, the request, the status
// test and the body. Both clients (NetModel::CommHttp and the plain fetch) share these rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace http {

// The most a response may hold, status line and headers included, and the most its body may
// decode to. The launcher fetches lists, notices and settings files of a few kilobytes; a server
// that sends more (an endless body, or a small gzip body that inflates without end) would
// otherwise take all memory. A fetch that passes either bound fails.
inline constexpr std::size_t kMaxResponseBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

// Reads "http://%1023[^/]%2047s": host part up to the first "/", path from there up to the first
// blank. A host part with ":" and a number gives host and port; one without ":" gives port 80.
// When the URL does not match (another scheme, nothing after the host) nothing is set; a host part
// that ends in ":" without a number sets the host with its colon and leaves the port alone.
void SplitHttpUrl(std::string_view url, std::string& host, std::string& path, int& port);

// "GET <path> HTTP/1.1", Host (without port), gzip accepted, Connection: Close.
std::string BuildGetRequest(std::string_view host, std::string_view path);

// True when "200 OK" starts on the status line (at or before the first "\n").
bool ResponseIsOk(std::string_view response);
// For a bad status: the status line from its first space, without the line end ("404 Not Found"
// with the space before it); nullopt when the line has no such space.
std::optional<std::string> StatusErrorText(std::string_view response);

// The body after the first empty line, gzip-decoded when the headers hold
// "Content-Encoding: gzip" (exactly that case). nullopt without an empty line or when the
// announced gzip data is corrupt or decodes to more than kMaxBodyBytes. No chunked decoding: the
// body is everything after the headers.
std::optional<std::string> DecodeResponseBody(std::string_view response);
// Replaces the response by its decoded body; false as DecodeResponseBody gives nullopt (the
// response is then left as it was).
bool ExtractBody(std::string& response);

}  // namespace http
