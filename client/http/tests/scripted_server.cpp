/*
 * Runs the scripted test server: the constructor binds a loopback socket, retrying a fixed port
 * while it is in use, and unless the server is to refuse connections it listens and starts a
 * thread running Serve. Serve accepts connections one at a time and hands each to ServeConnection,
 * which records the request under lock_ and then stays silent or sends the steps. Every blocking
 * wait goes through Wait, which also polls a wake pipe; the destructor and ReleaseHeld set their
 * flag, then write a byte into it, so the waiting thread rechecks the flags at once. FixedPortLock
 * serialises a fixed port through flock.
 */
#include "scripted_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace http_testing {

ScriptedServer::Options ScriptedServer::Reply(std::string response) {
  Options options;
  options.steps.push_back({std::chrono::milliseconds(0), std::move(response)});
  return options;
}

ScriptedServer::ScriptedServer(Options options) : options_(std::move(options)) {
  os::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return;
  }
  const int one = 1;
  setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads the chosen one back into
  // port_.
  address.sin_port = htons(static_cast<uint16_t>(options_.port));
  socklen_t length = sizeof address;
  // A fixed port lies in the ephemeral range: a short-lived outgoing connection of another test
  // may hold it for a moment, so wait for it to be let go rather than fail.
  int bound = bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  // At most 200 retries 50 ms apart, about ten seconds, and only for a fixed port.
  for (int tries = 0; bound != 0 && errno == EADDRINUSE && options_.port != 0 && tries < 200;
       ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bound = bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (bound != 0 || getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      (options_.mode != Mode::kRefuse && listen(fd.Get(), 16) != 0)) {
    error_ = "bind/listen on port " + std::to_string(options_.port) + ": " + std::strerror(errno);
    return;
  }
  port_ = ntohs(address.sin_port);
  listenFd_ = std::move(fd);
  // A refusing server gets no pipe and no thread; ok() is still true because listenFd_ is set.
  if (options_.mode == Mode::kRefuse) return;
  auto wake = os::MakePipe();
  if (!wake) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    listenFd_.Reset();
    return;
  }
  wake_ = std::move(*wake);
  // The thread starts last, after port_, listenFd_ and wake_ are set, because Serve reads them.
  thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
  // The flag is set before the wake byte is written, so the thread woken by the byte finds it at
  // the top of Wait.
  stopping_ = true;
  if (wake_.write) {
    const char c = 's';
    if (write(wake_.write.Get(), &c, 1) < 0) {
      // The thread also sees stopping_ at its next wake-up.
    }
  }
  if (thread_.joinable()) thread_.join();
}

std::string ScriptedServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ScriptedServer::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

void ScriptedServer::ReleaseHeld() {
  released_ = true;
  const char c = 'r';
  if (write(wake_.write.Get(), &c, 1) < 0) {
    // Nothing waits then.
  }
}

int ScriptedServer::Wait(int fd, long long ms, bool wakeOnRelease) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // The flags are checked before every poll, so a wake byte consumed on the previous pass ends
    // the wait here.
    if (stopping_ || (wakeOnRelease && released_)) return -1;
    // A negative ms means no time limit and is passed to poll as -1. The time left is rounded up
    // to whole milliseconds, so 0.4 ms left polls for 1 ms instead of spinning on 0.
    const long long left = ms < 0 ? -1
                                  : std::chrono::ceil<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count();
    if (ms >= 0 && left <= 0) return 0;
    pollfd p[2] = {{wake_.read.Get(), POLLIN, 0}, {fd, POLLIN, 0}};
    // With a negative fd only the pipe is polled, which is how a plain delay or an endless hold is
    // done.
    const int rc = poll(p, fd >= 0 ? 2 : 1, static_cast<int>(left));
    if (rc < 0 && errno != EINTR) return -1;
    if (rc > 0 && (p[0].revents & POLLIN)) {
      char c;
      if (read(wake_.read.Get(), &c, 1) < 0) return -1;
      continue;  // stop or release: checked at the top
    }
    // Any event on fd counts, a hang-up or error included, so the caller's recv then sees the
    // close.
    if (rc > 0 && fd >= 0 && p[1].revents != 0) return 1;
  }
}

void ScriptedServer::Serve() {
  while (!stopping_) {
    // With no time limit Wait never returns 0; a stop (-1) ends the thread.
    if (Wait(listenFd_.Get(), -1, false) != 1) return;
    const os::UniqueFd fd(accept4(listenFd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd) continue;
    ++connections_;
    // Connections are served in turn, so a silent or held connection leaves later ones queued in
    // the backlog of 16.
    ServeConnection(fd.Get());
  }
}

void ScriptedServer::ServeConnection(int fd) {
  // The request: up to its empty line, or whatever came before the client went quiet.
  std::string request;
  while (request.find("\r\n\r\n") == std::string::npos) {
    // The read ends at the empty line, after 5 s with no data, when the client closes, or on stop.
    if (Wait(fd, 5000, false) != 1) break;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(request);
  }
  if (options_.mode == Mode::kSilent) {
    // A silent server waits here, with no fd and no limit, until it is stopped; release does not
    // end this wait.
    Wait(-1, -1, false);
    return;
  }
  // A client that stops reading must not keep a stopping server in send for ever.
  const timeval sendLimit{0, 200000};
  // The 200 ms send timeout turns a blocked send into EAGAIN; the loop retries but checks
  // stopping_ each time round.
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  for (const Step& step : options_.steps) {
    // A delay cut short by a stop ends the connection at once.
    if (step.delay.count() > 0 && Wait(-1, step.delay.count(), false) != 0) return;
    for (size_t time = 0; time < step.times; ++time) {
      size_t done = 0;
      while (done < step.bytes.size()) {
        if (stopping_) return;
        const ssize_t n =
            send(fd, step.bytes.data() + done, step.bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return;  // the client went away
        done += static_cast<size_t>(n);
      }
    }
  }
  // The socket closes when Serve's descriptor goes out of scope, after this returns.
  if (options_.holdOpen) Wait(-1, -1, true);
}

FixedPortLock::FixedPortLock(int port) {
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR is used when set and non-empty, otherwise /tmp; only processes that compute the same
  // path share the lock.
  const std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                           "/zp-test-port-" + std::to_string(port) + ".lock";
  fd_.Reset(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  // flock blocks until no other process holds the lock and is retried only on EINTR; if open
  // failed, no lock is taken.
  while (fd_ && flock(fd_.Get(), LOCK_EX) != 0 && errno == EINTR) {
  }
}

}  // namespace http_testing
