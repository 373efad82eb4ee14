// The channel over one TCP connection on the loopback interface. Constructed with port 0 it is
// the launcher end: Open listens on a random port of 127.0.0.1 and ReadLine accepts the
// downloader's connection. Constructed with a port it is the downloader end and connects there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/interactive/interactive.h"
#include "base/interactive/line_buffer.h"

namespace base {

class NetworkInteractive : public IInteractive {
 public:
  explicit NetworkInteractive(std::uint16_t port = 0) : port_(port) {}
  ~NetworkInteractive() override;
  NetworkInteractive(const NetworkInteractive&) = delete;
  NetworkInteractive& operator=(const NetworkInteractive&) = delete;

  bool Open() override;
  bool ReadLine(std::string& line) override;
  bool Write(std::string_view bytes) override;
  void Close() override;

  // The listening port once Open succeeded (launcher end), or the port connected to.
  std::uint16_t Port() const { return port_; }
  bool Connected() const { return connected_ >= 0; }
  // What went wrong in the last failed Open.
  const std::string& Error() const { return error_; }

 private:
  bool Listen();
  bool Connect();
  void AcceptPending();

  int listening_ = -1;
  int connected_ = -1;
  std::uint16_t port_;
  LineBuffer received_;
  std::string error_;
};

}  // namespace base
