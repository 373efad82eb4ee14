// HTTP answers as the launcher's clients read them: status test, status text, body with gzip
// decoding, URL splitting. Nothing may crash; without an empty line there is no body, and
// without the gzip header the body is the bytes after the empty line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/gzip_body.h"
#include "http/http_response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  http::ResponseIsOk(input);
  if (auto text = http::StatusErrorText(input)) {
    if (text->empty() || (*text)[0] != ' ') std::abort();
  }
  const auto body = http::DecodeResponseBody(input);
  const std::size_t split = input.find("\r\n\r\n");
  if (split == std::string_view::npos) {
    if (body) std::abort();
  } else if (input.substr(0, split).find("Content-Encoding: gzip") == std::string_view::npos) {
    if (body != std::string(input.substr(split + 4))) std::abort();
  }
  const auto decoded = http::DecodeGzipOrPlain(input, http::kMaxBodyBytes);
  if (input.size() < 2 && decoded != std::string(input)) std::abort();

  std::string host = "h";
  std::string path = "p";
  int port = 1;
  http::SplitHttpUrl(input, host, path, port);
  if (host.size() > 1023 || path.size() > 2047) std::abort();
  return 0;
}
