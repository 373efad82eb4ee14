// Test helper: a TCP server on 127.0.0.1 that answers exactly the bytes a test gives, at the
// pace it gives (also more bytes than any client keeps), or stays silent, or refuses connections.
// Connections are served one after the other on a thread of its own; what each client sent is kept
// for the test to read.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/unique_fd.h"

namespace http_testing {

struct Step {
  std::chrono::milliseconds delay{0};  // waited before the bytes are sent
  std::string bytes;
  std::size_t times = 1;  // sent this many times in a row: a long (or, to a client, endless) body
};

class ScriptedServer {
 public:
  enum class Mode {
    kAnswer,  // read the request, send the steps, close (unless holdOpen)
    kSilent,  // accept and read, never answer, close only when stopped
    kRefuse,  // the port is taken but nobody listens: connects are refused
  };
  struct Options {
    Mode mode = Mode::kAnswer;
    std::vector<Step> steps;
    bool holdOpen = false;  // keep the connection open after the last step until ReleaseHeld
    int port = 0;           // 0: a free port
  };

  explicit ScriptedServer(Options options);
  // A server that answers with `response` at once and closes.
  static Options Reply(std::string response);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // False when the port could not be bound (error() says why).
  bool ok() const { return listenFd_.Valid(); }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;
  // The bytes each connection sent before the server answered (up to the empty line).
  std::vector<std::string> Requests() const;
  int Connections() const { return connections_.load(); }
  // Lets a held connection close.
  void ReleaseHeld();

 private:
  void Serve();
  void ServeConnection(int fd);
  // Waits up to `ms` for `fd` to become readable or the server to be stopped or released.
  // 1 readable, 0 time ran out, -1 stop or release.
  int Wait(int fd, long long ms, bool wakeOnRelease) const;

  Options options_;
  os::UniqueFd listenFd_;
  os::Pipe wake_;
  int port_ = 0;
  std::string error_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> released_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Holds an exclusive lock named after a fixed port (a file in $TMPDIR), so that tests in other
// processes that need the same port (the plain fetch's fallback port) take turns.
class FixedPortLock {
 public:
  explicit FixedPortLock(int port);

 private:
  os::UniqueFd fd_;  // closing it lets go of the lock
};

}  // namespace http_testing
