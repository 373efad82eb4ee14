/*
 * Runs ranged HTTP GETs over one kept TCP connection per client. Get follows redirects by calling
 * GetOnce. GetOnce connects, reusing the socket when host and port match, sends the request
 * HttpFetch builds, and feeds each read back to HttpFetch until it reports done, redirect, timeout
 * or failure. Name lookup runs on a detached thread through a shared Lookup, so the deadline and
 * the cancel flag can cut the wait short. Every blocking wait polls in slices that recheck the
 * cancel flag, and with a rate limiter each read shrinks and is followed by a pause. Unless a
 * response ends done and reusable, the socket is closed.
 */
#include "p2p/net/http_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "os/clock.h"

namespace p2p {
namespace {

// Deleter for the unique_ptr holding a getaddrinfo list, so the list is released with
// freeaddrinfo.
struct AddrInfoFree {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

// Waits for `events` on the socket until `deadline`; false on time-out or when `cancel` is set.
bool WaitFor(int fd, short events, std::uint64_t deadline, const std::atomic<bool>* cancel) {
  // With a cancel flag, short waits so that a stop is seen within a tenth of a second.
  const std::uint64_t slice = cancel != nullptr ? 100 : 1000;
  // A poll that ends at a slice boundary or with EINTR loops to recheck the deadline and the flag;
  // with a cancel flag and 250 ms left, it waits 100, 100 and then 50 ms.
  while (true) {
    const std::uint64_t now = os::TickCount();
    if (now >= deadline || (cancel != nullptr && *cancel)) return false;
    pollfd p{fd, events, 0};
    const int rc = poll(&p, 1, static_cast<int>(std::min<std::uint64_t>(deadline - now, slice)));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return true;  // let the read or write report the error
  }
}

// The outcome of one name lookup, shared by the waiting caller and the lookup's own thread.
struct Lookup {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  int rc = EAI_AGAIN;
  addrinfo* result = nullptr;
  // Frees a result nobody took: when the caller gave up, the lookup thread holds the last
  // reference and this runs once it finishes.
  ~Lookup() {
    if (result) freeaddrinfo(result);
  }
  // getaddrinfo for a TCP connection to `host`:`port`.
  static int Run(const std::string& host, const std::string& port, int flags, addrinfo*& found) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    return getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  }
};

// getaddrinfo cannot be interrupted and may wait on a dead resolver for seconds. A literal
// address needs no resolver; a name is looked up on a thread of its own that owns its result, so
// a stop request or the time limit need not wait for it.
int Resolve(const std::string& host, const std::string& port, std::uint64_t deadline,
            const std::atomic<bool>* cancel, std::unique_ptr<addrinfo, AddrInfoFree>& out) {
  addrinfo* found = nullptr;
  // AI_NUMERICHOST makes getaddrinfo fail at once for a name, so only a literal address returns
  // here without starting a thread.
  if (Lookup::Run(host, port, AI_NUMERICHOST, found) == 0) {
    out.reset(found);
    return 0;
  }
  // The thread holds its own shared_ptr and copies of host and port, so it stays valid after
  // Resolve has returned on a time-out or a stop.
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host, port] {
    addrinfo* found = nullptr;
    const int rc = Lookup::Run(host, port, 0, found);
    // The three fields are set under the lock before notifying, so the waiter never sees finished
    // without rc and result.
    std::lock_guard<std::mutex> hold(lookup->lock);
    lookup->rc = rc;
    lookup->result = found;
    lookup->finished = true;
    lookup->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> hold(lookup->lock);
  while (!lookup->finished) {
    const std::uint64_t now = os::TickCount();
    // Giving up reports EAI_AGAIN; the thread keeps running, and ~Lookup frees whatever it finds
    // later.
    if (now >= deadline || (cancel != nullptr && *cancel)) return EAI_AGAIN;
    // Waits of at most 100 ms keep a stop visible; a spurious wakeup just goes round the finished
    // check again.
    lookup->done.wait_for(hold,
                          std::chrono::milliseconds(std::min<std::uint64_t>(deadline - now, 100)));
  }
  if (lookup->rc == 0) {
    out.reset(lookup->result);
    // Ownership moves to `out`; clearing the pointer keeps ~Lookup from freeing the list a second
    // time.
    lookup->result = nullptr;
  }
  return lookup->rc;
}

}  // namespace

// Sleeps in steps of at most 100 ms, checking the flag before each step; a 250 ms pause sleeps
// 100, 100 and 50 ms, and ms 0 only reports the flag.
bool HttpClient::Pause(std::uint64_t ms) const {
  const std::uint64_t end = os::TickCount() + ms;
  for (std::uint64_t now = os::TickCount(); now < end; now = os::TickCount()) {
    if (cancel_ != nullptr && *cancel_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint64_t>(end - now, 100)));
  }
  return cancel_ == nullptr || !*cancel_;
}

HttpClient::~HttpClient() {
  Close();
}

void HttpClient::Close() {
  fd_.Reset();
}

bool HttpClient::Connect(const HttpUrl& url, std::uint32_t timeoutMs, std::string& error) {
  // The open socket is kept only for the same host and port; any other target closes it first.
  if (fd_ && host_ == url.host && port_ == url.port) return true;
  Close();
  // One deadline covers the lookup and every connect attempt, so later addresses get only the time
  // that is left.
  const std::uint64_t deadline = os::TickCount() + timeoutMs;
  std::unique_ptr<addrinfo, AddrInfoFree> list;
  if (const int rc = Resolve(url.host, std::to_string(url.port), deadline, cancel_, list);
      rc != 0) {
    error = "cannot resolve " + url.host + ": " + gai_strerror(rc);
    return false;
  }
  // Addresses are tried in the resolver's order until one connects; `error` ends up describing the
  // last failure.
  for (addrinfo* a = list.get(); a; a = a->ai_next) {
    os::UniqueFd fd(socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) continue;
    int rc = connect(fd.Get(), a->ai_addr, a->ai_addrlen);
    // A non-blocking connect reports EINPROGRESS; writability then signals the end, and SO_ERROR
    // tells success from failure, copied into errno for the message below.
    if (rc != 0 && errno == EINPROGRESS) {
      if (WaitFor(fd.Get(), POLLOUT, deadline, cancel_)) {
        int soError = 0;
        socklen_t len = sizeof soError;
        getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soError, &len);
        rc = soError == 0 ? 0 : -1;
        errno = soError;
      } else {
        errno = ETIMEDOUT;
      }
    }
    if (rc == 0) {
      const int one = 1;
      // Disables Nagle's algorithm so the small request is sent without delay.
      setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd_ = std::move(fd);
      host_ = url.host;
      port_ = url.port;
      return true;
    }
    error = "cannot connect to " + url.HostHeader() + ": " + std::strerror(errno);
  }
  return false;
}

HttpAnswer HttpClient::GetOnce(const HttpUrl& url, const ByteRange& range, const HttpLimits& limits,
                               const Sink& sink, std::string& redirect) {
  HttpAnswer answer;
  // A kept connection may have been closed by the server meanwhile; one fresh retry covers it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Taken before Connect replaces the socket; only a reused connection earns the second attempt.
    const bool reused = fd_ && host_ == url.host && port_ == url.port;
    if (!Connect(url, limits.headerMs, answer.error)) {
      answer.outcome = HttpOutcome::kRefuse;
      return answer;
    }
    HttpFetch fetch(url, range, limits);
    const std::string request = fetch.CreateRequest(os::TickCount());
    if (::send(fd_.Get(), request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      Close();
      // A send failure on a kept connection retries once on a new one; on a new connection it ends
      // with the default outcome kFail.
      if (reused) continue;
      answer.error = std::string("send failed: ") + std::strerror(errno);
      return answer;
    }
    char buffer[64 * 1024];
    std::string body;
    bool gotAny = false;
    while (true) {
      HttpFetch::Result result = HttpFetch::Result::kMore;
      if (cancel_ != nullptr && *cancel_) {
        Close();
        answer.outcome = HttpOutcome::kInterrupt;
        answer.error = "cancelled";
        return answer;
      }
      // WaitFor returns false at the deadline or on a stop; if a stop woke it early, HandleTimeout
      // answers kMore and the check above ends the transfer.
      if (!WaitFor(fd_.Get(), POLLIN, fetch.Deadline(), cancel_)) {
        result = fetch.HandleTimeout(os::TickCount());
      } else {
        // Under a limit, smaller reads keep the pauses between them short and even.
        const std::size_t want = limiter_ ? limiter_->Slice(4096, sizeof buffer) : sizeof buffer;
        const ssize_t n = ::recv(fd_.Get(), buffer, want, 0);
        // A spurious readiness (EAGAIN) or a signal (EINTR) just waits again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // Pauses for as long as Charge returns after each read; a stop during the pause ends the
        // transfer as kInterrupt.
        if (n > 0 && limiter_ &&
            !Pause(limiter_->Charge(static_cast<std::uint64_t>(n), os::TickCount()))) {
          Close();
          answer.outcome = HttpOutcome::kInterrupt;
          answer.error = "cancelled";
          return answer;
        }
        // A close or error before any byte on a kept connection leaves the loop, closes, and
        // retries on a fresh socket.
        if (n <= 0 && !gotAny && reused) break;  // the kept connection had gone stale
        gotAny = true;
        // Cleared so ReceiveReply can swap its buffer in; a close or read error passes an empty
        // view, which HttpFetch treats as the end of the connection.
        body.clear();
        result =
            fetch.ReceiveReply(std::string_view(buffer, n > 0 ? static_cast<std::size_t>(n) : 0),
                               os::TickCount(), body);
        // A sink that refuses bytes stops the transfer, and the head received so far is returned
        // with kInterrupt.
        if (!body.empty() && !sink(body)) {
          Close();
          answer.outcome = HttpOutcome::kInterrupt;
          answer.head = fetch.Response().Head();
          return answer;
        }
      }
      if (result == HttpFetch::Result::kMore) continue;
      answer.head = fetch.Response().Head();
      answer.error = fetch.Error();
      if (result == HttpFetch::Result::kDone) {
        answer.outcome = HttpOutcome::kOk;
        // The connection stays open for the next request only when HttpFetch says it may carry
        // one.
        if (!fetch.Reusable()) Close();
        return answer;
      }
      Close();
      // `redirect` is set only on kRedirect; Get reads it to decide whether to go on.
      if (result == HttpFetch::Result::kRedirect) redirect = fetch.Location();
      answer.outcome =
          result == HttpFetch::Result::kTimeout ? HttpOutcome::kTimeout : HttpOutcome::kFail;
      return answer;
    }
    Close();
  }
  answer.outcome = HttpOutcome::kFail;
  answer.error = "the server closed the connection without answering";
  return answer;
}

HttpAnswer HttpClient::Get(const std::string& url, const ByteRange& range, const HttpLimits& limits,
                           const Sink& sink) {
  std::string current = url;
  // Hops 0 to kMaxRedirects allow kMaxRedirects+1 requests, so with 3 a fourth redirect ends in
  // the "too many redirects" answer.
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    const auto parsed = ParseHttpUrl(current);
    if (!parsed) return {HttpOutcome::kFail, "not an http:// URL: " + current, {}};
    std::string redirect;
    HttpAnswer answer = GetOnce(*parsed, range, limits, sink, redirect);
    // An empty redirect means any outcome other than a redirect, returned to the caller as it is.
    if (redirect.empty()) return answer;
    // A relative Location is resolved against the URL just requested, not against the first one.
    const auto next = ResolveRedirect(*parsed, redirect);
    if (!next) return {HttpOutcome::kFail, "redirect to a non-http URL refused: " + redirect, {}};
    current = *next;
  }
  return {HttpOutcome::kFail, "too many redirects from " + url, {}};
}

}  // namespace p2p
