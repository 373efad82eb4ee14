// The launcher's timed HTTP GET client: non-blocking socket, a connect budget and a budget for
// the time spent waiting for data. A fresh object serves one attempt (see RunTransfer).
#pragma once

#include <sys/time.h>

#include <string>

#include "os/unique_fd.h"

namespace NetModel {

class SimpleHttp {
 public:
  virtual ~SimpleHttp();
  SimpleHttp(const SimpleHttp&) = delete;
  SimpleHttp& operator=(const SimpleHttp&) = delete;

  // Success leaves socketHandle open; failure closes it and extends errorText.
  virtual void Connect() = 0;
  virtual void Send() = 0;
  virtual void Receive() = 0;
  virtual void Close() = 0;

  // "200 OK" on the status line. A bad status replaces errorText with the status text.
  bool CheckStatus();
  // The decoded body; "" when the status was not good, there is no empty line or the gzip data
  // is corrupt.
  std::string Body() const;
  std::string ErrorText() const { return errorText; }

  std::string host;  // name or dotted IPv4 address, without port
  std::string port;  // decimal text
  timeval connectTimeout{};
  // The running budget: the connect budget first, then the transfer budget.
  timeval remainingTime{};
  // {0, 0}: what is left of the connect budget stays in force.
  timeval transferTimeout{};
  std::string request;  // the request bytes, set before Send
  // Every byte received; more than http::kMaxResponseBytes fails the attempt with the text of
  // WSAENOBUFS.
  std::string response;
  os::UniqueFd socketHandle;
  std::string errorText;  // Winsock texts and "Time Out!!!", appended without separators
  bool statusOk = false;

 protected:
  SimpleHttp(std::string hostName, std::string portText, timeval connectLimit,
             timeval transferLimit);
};

class CommHttp : public SimpleHttp {
 public:
  CommHttp(std::string hostName, std::string portText, timeval connectLimit, timeval transferLimit);

  void Connect() override;
  void Send() override;
  void Receive() override;
  void Close() override;

 private:
  void Fail(const std::string& text);
};

// The calling order of one attempt: Connect; the transfer budget when one is set; Send;
// Receive; Close and CheckStatus. Returns statusOk (then take Body, else ErrorText).
bool RunTransfer(SimpleHttp& http);

}  // namespace NetModel
