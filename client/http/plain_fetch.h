// The plain fetch: a blocking GET with a second try on a fixed port and no time limit on
// receiving. Used for the server list, the notice and the patch-list questions.
#pragma once

#include <string>

#include "http/tcp_socket.h"

namespace http {

inline constexpr int kFallbackPort = 38088;

// A connected blocking socket (keep-alive off), or an invalid one. A host whose first character
// is a letter is resolved by name; anything else is read as a dotted address.
Socket ConnectTcp(const std::string& host, int port);
// ConnectTcp, then once more on kFallbackPort when that fails.
Socket ConnectTcpWithFallback(const std::string& host, int port);

enum class PlainFetchResult {
  kOk,
  kNotConnected,  // neither port answered
  kShortSend,     // the request did not go out whole
  kBadStatus,     // no "200 OK" on the status line
  kBadBody,       // no empty line, or corrupt gzip data
};

// One plain fetch of `url`: split, connect (with the fallback port), send, receive until the
// server closes, status and body tests. Logs nothing. `body` holds the decoded body on kOk.
PlainFetchResult PlainFetch(const std::string& url, std::string& body);
// PlainFetch that logs "发送HTTP请求失败" for a short send. True with the body on success.
bool PlainGet(const std::string& url, std::string& body);

}  // namespace http
