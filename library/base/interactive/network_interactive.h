// The channel over one TCP connection on the loopback interface. Constructed with port 0 it is
// the launcher end: Open listens on a random port of 127.0.0.1 and ReadLine takes the
// downloader's connection. Constructed with a port it is the downloader end and connects there.
//
// Any local program can connect to a loopback port, so the launcher end does not take the first
// connection: Open draws a secret token, the launcher hands it to the downloader it starts
// outside the command line (the environment variable below), and only a connection whose first
// line is that token becomes the channel. Connections that present anything else, too much, or
// nothing in time are closed while the launcher end keeps listening; once the downloader is
// taken, the listening socket is closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/interactive/interactive.h"
#include "base/interactive/line_buffer.h"
#include "os/unique_fd.h"

namespace base {

// Carries the launcher end's token to the downloader it starts.
inline constexpr const char* kChannelTokenVariable = "ZL_CHANNEL_TOKEN";

class NetworkInteractive : public IInteractive {
 public:
  // `token` is for the downloader end: when not empty it is sent as the first line after
  // connecting. The launcher end draws its own.
  explicit NetworkInteractive(std::uint16_t port = 0, std::string token = {});
  ~NetworkInteractive() override;
  NetworkInteractive(const NetworkInteractive&) = delete;
  NetworkInteractive& operator=(const NetworkInteractive&) = delete;

  bool Open() override;
  bool ReadLine(std::string& line) override;
  bool Write(std::string_view bytes) override;
  void Close() override;

  // The listening port once Open succeeded (launcher end), or the port connected to.
  std::uint16_t Port() const { return port_; }
  // The launcher end's token once Open succeeded (32 hex digits); the downloader end's own.
  const std::string& Token() const { return token_; }
  bool Connected() const { return connected_.Valid(); }
  // The connection existed and is gone: the peer closed it, it failed, or a line over the
  // limit arrived (the connection is dropped then). Lines received before stay readable.
  bool Broken() const { return broken_; }
  // What went wrong in the last failed Open.
  const std::string& Error() const { return error_; }

  // How long a connection to the launcher end may take to present the token.
  void SetHandshakeTimeout(std::chrono::milliseconds timeout) { handshakeTimeout_ = timeout; }

 private:
  using Clock = std::chrono::steady_clock;
  // An accepted connection that has not presented the token yet.
  struct Candidate {
    os::UniqueFd fd;
    std::string received;  // at most the token and its line feed
    Clock::time_point deadline;
  };
  enum class Verdict { kWaiting, kAccepted, kRefused };

  bool Listen();
  bool Connect();
  void AcceptPending();
  Verdict Examine(Candidate& candidate);
  void TakeCandidate(std::size_t index);
  void Receive();
  void Drop();

  os::UniqueFd listening_;
  os::UniqueFd connected_;
  std::uint16_t port_;
  std::string token_;
  std::vector<Candidate> candidates_;
  std::chrono::milliseconds handshakeTimeout_{5000};
  LineBuffer received_;
  bool broken_ = false;
  std::string error_;
};

}  // namespace base
