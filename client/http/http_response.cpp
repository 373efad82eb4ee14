/*
 * Parses and builds the raw HTTP/1.1 text that the launcher's socket client sends and collects.
 * SplitHttpUrl breaks an http URL into host, path and port. BuildGetRequest writes a GET that
 * accepts gzip and asks the server to close, so the response ends with the connection. The
 * remaining functions read a whole response: whether the status line says "200 OK", the status
 * text after the first space, and the body after the first blank line, gunzipped when the headers
 * say so.
 */
#include "http/http_response.h"

#include "base/c_scan.h"
#include "http/gzip_body.h"

namespace http {

namespace {

constexpr std::size_t kHostPartMax = 1023;
constexpr std::size_t kPathPartMax = 2047;

// End of the status line: the first "\n", or the end of the response.
std::size_t StatusLineEnd(std::string_view response) {
  const std::size_t a = response.find('\n');
  return a == std::string_view::npos ? response.size() : a;
}

}  // namespace

void SplitHttpUrl(std::string_view url, std::string& host, std::string& path, int& port) {
  // The pattern was read from a C string: it ends at the first NUL.
  url = url.substr(0, url.find('\0'));
  constexpr std::string_view kScheme = "http://";
  // On any early return the outputs keep the values they had.
  if (!url.starts_with(kScheme)) return;
  const std::string_view rest = url.substr(kScheme.size());
  std::size_t hostLength = 0;
  while (hostLength < rest.size() && hostLength < kHostPartMax && rest[hostLength] != '/')
    ++hostLength;
  if (hostLength == 0) return;
  const std::string_view hostPart = rest.substr(0, hostLength);
  const std::string_view after = rest.substr(hostLength);
  std::size_t begin = 0;
  while (begin < after.size() && base::IsCSpace(after[begin]))
    ++begin;
  std::size_t end = begin;
  while (end < after.size() && end - begin < kPathPartMax && !base::IsCSpace(after[end]))
    ++end;
  if (end == begin) return;

  host = hostPart;
  path = after.substr(begin, end - begin);
  const std::size_t colon = hostPart.find(':');
  if (colon == std::string_view::npos) {
    port = 80;
    return;
  }
  // "%1023[^:]:%d" needs at least one character before the colon and a number after it.
  if (colon == 0) return;
  std::string_view number = hostPart.substr(colon + 1);
  const auto value = base::ScanInt(number);
  if (!value) return;
  host = hostPart.substr(0, colon);
  port = *value;
}

std::string BuildGetRequest(std::string_view host, std::string_view path) {
  std::string request = "GET ";
  request += path;
  request += " HTTP/1.1\r\nHost: ";
  request += host;
  request += "\r\nAccept-Encoding: gzip\r\nConnection: Close\r\n\r\n";
  return request;
}

bool ResponseIsOk(std::string_view response) {
  // With no newline the whole response counts as the status line.
  const std::size_t ok = response.find("200 OK");
  return ok != std::string_view::npos && ok <= StatusLineEnd(response);
}

std::optional<std::string> StatusErrorText(std::string_view response) {
  const std::size_t a = StatusLineEnd(response);
  const std::size_t space = response.find(' ');
  // Example: "HTTP/1.1 404 Not Found\r\n" has a=23 and space=8, so the result is " 404 Not Found",
  // including its leading space. A first space that falls at the line end or after it gives
  // nullopt.
  if (space == std::string_view::npos || a == 0 || space >= a - 1) return std::nullopt;
  // Up to the line end, without its carriage return when the line has one.
  const std::size_t end = response[a - 1] == '\r' ? a - 1 : a;
  return std::string(response.substr(space, end - space));
}

std::optional<std::string> DecodeResponseBody(std::string_view response) {
  // Only a CRLF blank line splits; a response using bare LF line ends gives nullopt.
  const std::size_t split = response.find("\r\n\r\n");
  if (split == std::string_view::npos) return std::nullopt;
  const std::string_view headers = response.substr(0, split);
  const std::string_view body = response.substr(split + 4);
  // A case-sensitive match anywhere in the header block; without it the body is returned raw.
  if (headers.find("Content-Encoding: gzip") == std::string_view::npos) return std::string(body);
  return DecodeGzipOrPlain(body, kMaxBodyBytes);
}

// On failure the response is left as it was.
bool ExtractBody(std::string& response) {
  auto body = DecodeResponseBody(response);
  if (!body) return false;
  response = std::move(*body);
  return true;
}

}  // namespace http
