// The plain fetch: a blocking GET with a second try on a fixed port, read up to the server's
// close. Used for the server list, the notice and the patch-list questions.
#pragma once

#include <chrono>
#include <string>

#include "http/tcp_socket.h"

namespace http {

inline constexpr int kFallbackPort = 38088;

// How long one plain fetch may take in all, from its first connect to its last byte. A server
// that accepts and then stays silent, or sends a byte now and then, would otherwise hold the
// update run at its first step for ever; a minute is far more than a list of a few kilobytes
// needs on any line a player has. Name resolution is not counted (the resolver has its own).
inline constexpr std::chrono::milliseconds kPlainFetchTimeLimit{60000};
// The limit in force (kPlainFetchTimeLimit unless a test shortened it).
std::chrono::milliseconds PlainFetchTimeLimit();
void SetPlainFetchTimeLimitForTesting(std::chrono::milliseconds limit);

using Deadline = std::chrono::steady_clock::time_point;

// A connected blocking socket (keep-alive off), or an invalid one. A host whose first character
// is a letter is resolved by name; anything else is read as a dotted address. Without a deadline
// the connect waits as long as the system lets it.
os::UniqueFd ConnectTcp(const std::string& host, int port);
os::UniqueFd ConnectTcp(const std::string& host, int port, Deadline deadline);
// ConnectTcp, then once more on kFallbackPort when that fails.
os::UniqueFd ConnectTcpWithFallback(const std::string& host, int port);
os::UniqueFd ConnectTcpWithFallback(const std::string& host, int port, Deadline deadline);

enum class PlainFetchResult {
  kOk,
  kNotConnected,  // neither port answered (within the time limit)
  kShortSend,     // the request did not go out whole
  kTimeOut,       // the time limit ran out while the response was coming
  kTooLarge,      // the response passed kMaxResponseBytes
  kBadStatus,     // no "200 OK" on the status line
  kBadBody,       // no empty line, corrupt gzip data, or a body that decodes past kMaxBodyBytes
};

// One plain fetch of `url`: split, connect (with the fallback port), send, receive until the
// server closes, status and body tests, all within PlainFetchTimeLimit(). Logs nothing. `body`
// holds the decoded body on kOk.
PlainFetchResult PlainFetch(const std::string& url, std::string& body);
// PlainFetch that logs "发送HTTP请求失败" for a short send. True with the body on success.
bool PlainGet(const std::string& url, std::string& body);

}  // namespace http
