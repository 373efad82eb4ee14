#include "base/interactive/network_interactive.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace base {

namespace {

constexpr std::size_t kReceiveSize = 1024;
// Ports are drawn from 10000..65535. A bind fails there only when the port is taken; after this
// many taken ports in a row something else is wrong, and Open gives up instead of spinning.
constexpr int kMaxBindAttempts = 1000;
constexpr std::size_t kTokenBytes = 16;
// Connections waiting to present the token. A newer one pushes out the oldest, so a crowd of
// silent connections cannot keep the launcher end from looking at the downloader's; each one is
// looked at as soon as it is accepted, and the downloader sends the token right after connecting.
constexpr std::size_t kMaxCandidates = 16;

sockaddr_in LoopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// True when `fd` has something to read (or has ended) right now.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// Shut down before closing: that ends the connection for the peer even while a copy of the
// descriptor lives on elsewhere.
void CloseSocket(os::UniqueFd& fd) {
  if (!fd) return;
  shutdown(fd.Get(), SHUT_RDWR);
  fd.Reset();
}

bool RandomBytes(void* data, std::size_t size) {
  auto* out = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = getrandom(out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Compares every byte whatever the first difference, so the time taken tells nothing about how
// much of a guess was right.
bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

NetworkInteractive::NetworkInteractive(std::uint16_t port, std::string token)
    : port_(port), token_(std::move(token)) {}

NetworkInteractive::~NetworkInteractive() {
  Close();
}

bool NetworkInteractive::Open() {
  error_.clear();
  broken_ = false;
  received_.Clear();
  return port_ == 0 ? Listen() : Connect();
}

// Only the loopback address: listening on every address would let anyone on the network
// connect. The port is unpredictable too, though the token is what keeps others out.
bool NetworkInteractive::Listen() {
  unsigned char secret[kTokenBytes];
  if (!RandomBytes(secret, sizeof secret)) {
    error_ = std::string("getrandom: ") + std::strerror(errno);
    return false;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : secret) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 15]);
  }
  // Non-blocking, so that ReadLine can take every pending connection without waiting.
  os::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  std::uint16_t port = 0;
  for (int attempt = 0;; ++attempt) {
    std::uint16_t draw = 0;
    if (!RandomBytes(&draw, sizeof draw)) {
      error_ = std::string("getrandom: ") + std::strerror(errno);
      return false;
    }
    port = static_cast<std::uint16_t>(10000 + draw % 55536);
    const sockaddr_in address = LoopbackAddress(port);
    if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    const int error = errno;
    if ((error != EADDRINUSE && error != EACCES) || attempt + 1 >= kMaxBindAttempts) {
      error_ = std::string("bind: ") + std::strerror(error);
      return false;
    }
  }
  if (listen(fd.Get(), SOMAXCONN) != 0) {
    error_ = std::string("listen: ") + std::strerror(errno);
    return false;
  }
  listening_ = std::move(fd);
  port_ = port;
  token_ = std::move(token);
  return true;
}

bool NetworkInteractive::Connect() {
  os::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const sockaddr_in address = LoopbackAddress(port_);
  int result;
  do {
    result = connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    error_ = "connect to 127.0.0.1:" + std::to_string(port_) + ": " + std::strerror(errno);
    return false;
  }
  connected_ = std::move(fd);
  if (!token_.empty() && !Write(token_ + "\n")) {
    error_ = "sending the token to 127.0.0.1:" + std::to_string(port_) + " failed";
    CloseSocket(connected_);
    return false;
  }
  return true;
}

// Reads what the candidate sent so far, never more than the token and its line feed, so that
// the downloader's first reports stay in the socket for the channel.
NetworkInteractive::Verdict NetworkInteractive::Examine(Candidate& candidate) {
  const std::size_t wanted = token_.size() + 1;
  while (candidate.received.size() < wanted) {
    char buffer[64];
    const std::size_t room = std::min(sizeof buffer, wanted - candidate.received.size());
    const ssize_t n = recv(candidate.fd.Get(), buffer, room, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return Clock::now() < candidate.deadline ? Verdict::kWaiting : Verdict::kRefused;
    }
    if (n <= 0) return Verdict::kRefused;  // closed or failed before presenting the token
    const std::string_view got(buffer, static_cast<std::size_t>(n));
    // A line feed before the token's length ends a first line that cannot be the token.
    const std::size_t lf = got.find('\n');
    if (lf != std::string_view::npos && candidate.received.size() + lf < token_.size()) {
      return Verdict::kRefused;
    }
    candidate.received.append(got);
  }
  const std::string_view received = candidate.received;
  return received.back() == '\n' && SameBytes(received.substr(0, token_.size()), token_)
             ? Verdict::kAccepted
             : Verdict::kRefused;
}

void NetworkInteractive::TakeCandidate(std::size_t index) {
  connected_ = std::move(candidates_[index].fd);
  for (Candidate& other : candidates_)
    CloseSocket(other.fd);
  candidates_.clear();
  // Nobody else may connect once the downloader is here.
  CloseSocket(listening_);
}

void NetworkInteractive::AcceptPending() {
  if (connected_ || !listening_) return;
  // The ones that were already waiting first: one of them may have sent the token since.
  for (std::size_t i = 0; i < candidates_.size();) {
    const Verdict verdict = Examine(candidates_[i]);
    if (verdict == Verdict::kAccepted) return TakeCandidate(i);
    if (verdict == Verdict::kRefused) {
      CloseSocket(candidates_[i].fd);
      candidates_.erase(candidates_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  for (;;) {
    os::UniqueFd fd(accept4(listening_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // none pending (or the listener failed: nothing to take then either)
    }
    if (candidates_.size() >= kMaxCandidates) {
      CloseSocket(candidates_.front().fd);
      candidates_.erase(candidates_.begin());
    }
    candidates_.push_back(Candidate{std::move(fd), {}, Clock::now() + handshakeTimeout_});
    const Verdict verdict = Examine(candidates_.back());
    if (verdict == Verdict::kAccepted) return TakeCandidate(candidates_.size() - 1);
    if (verdict == Verdict::kRefused) {
      CloseSocket(candidates_.back().fd);
      candidates_.pop_back();
    }
  }
}

void NetworkInteractive::Drop() {
  CloseSocket(connected_);
  broken_ = true;
}

void NetworkInteractive::Receive() {
  char buffer[kReceiveSize];
  ssize_t n;
  do {
    n = recv(connected_.Get(), buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    Drop();  // the peer closed the connection, or it failed
    return;
  }
  if (!received_.Append(std::string_view(buffer, static_cast<std::size_t>(n)))) {
    // A line past the limit: the peer does not talk the protocol; nothing more from it counts.
    received_.Clear();
    Drop();
  }
}

bool NetworkInteractive::ReadLine(std::string& line) {
  AcceptPending();
  if (connected_ && Readable(connected_.Get())) Receive();
  return received_.TakeLine(line);
}

bool NetworkInteractive::Write(std::string_view bytes) {
  if (!connected_) return false;
  ssize_t n;
  do {
    // A broken connection must fail the send, not end the process with SIGPIPE.
    n = send(connected_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n >= 0 && static_cast<std::size_t>(n) == bytes.size();
}

void NetworkInteractive::Close() {
  CloseSocket(listening_);
  CloseSocket(connected_);
  for (Candidate& candidate : candidates_)
    CloseSocket(candidate.fd);
  candidates_.clear();
}

}  // namespace base
