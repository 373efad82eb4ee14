/*
 * Runs a background thread that polls the input descriptor together with a wake-up pipe, splits
 * what it reads into lines and queues them under a mutex, so ReadLine only pops from that queue.
 * Open closes any earlier reader before starting a new one. Close destroys the reader, whose
 * destructor writes one byte to the pipe and joins the thread. Write loops until every byte has
 * gone out.
 */
#include "base/interactive/console_interactive.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/interactive/line_buffer.h"
#include "os/unique_fd.h"

namespace base {

// Reads the input on its own thread and queues every complete line. It ends when a read fails or
// the input ends (a partial last line is dropped), or when Stop writes to its wake-up pipe.
class ConsoleInteractive::StdinReader {
 public:
  explicit StdinReader(int inputFd) : inputFd_(inputFd) {}
  ~StdinReader() { Stop(); }
  StdinReader(const StdinReader&) = delete;
  StdinReader& operator=(const StdinReader&) = delete;

  // The pipe must exist before the thread starts, because Run polls its read end. If creating the
  // thread throws, the pipe is released and thread_ stays unjoinable, so a later Stop does
  // nothing.
  bool Start() {
    auto wake = os::MakePipe();
    if (!wake) return false;
    wake_ = std::move(*wake);
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (...) {
      wake_ = {};
      return false;
    }
    return true;
  }

  void Stop() {
    if (!thread_.joinable()) return;
    const char byte = 0;
    // The byte must be written before join, which is why EINTR is retried; otherwise join could
    // wait forever while the input stays idle.
    while (write(wake_.write.Get(), &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    wake_ = {};
  }

  bool Take(std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    if (lines_.empty()) return false;
    line = std::move(lines_.front());
    lines_.pop_front();
    return true;
  }

 private:
  void Run() {
    LineBuffer pending;
    std::string line;
    for (;;) {
      pollfd fds[2] = {{inputFd_, POLLIN, 0}, {wake_.read.Get(), POLLIN, 0}};
      const int ready = poll(fds, 2, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The wake-up end is checked before the input, so Stop ends the thread even when input is
      // ready at the same time.
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      char buffer[1024];
      const ssize_t n = read(inputFd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      // A line over the buffer's limit is dropped there; the lines around it still count.
      pending.Append(std::string_view(buffer, static_cast<std::size_t>(n)));
      // The lock is held only while complete lines move into the queue, so Take never waits on a
      // read.
      std::lock_guard<std::mutex> guard(lock_);
      while (pending.TakeLine(line))
        lines_.push_back(std::move(line));
    }
  }

  int inputFd_;
  os::Pipe wake_;
  std::thread thread_;
  std::mutex lock_;
  std::deque<std::string> lines_;
};

ConsoleInteractive::ConsoleInteractive(int inputFd, int outputFd)
    : inputFd_(inputFd), outputFd_(outputFd) {}

ConsoleInteractive::~ConsoleInteractive() {
  Close();
}

bool ConsoleInteractive::Open() {
  Close();
  auto reader = std::make_unique<StdinReader>(inputFd_);
  if (!reader->Start()) return false;
  reader_ = std::move(reader);
  return true;
}

bool ConsoleInteractive::ReadLine(std::string& line) {
  // False both before a successful Open and when no line is queued.
  return reader_ != nullptr && reader_->Take(line);
}

bool ConsoleInteractive::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(outputFd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 counts as failure, so the loop cannot spin without progress.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ConsoleInteractive::Close() {
  // Destroying the reader runs Stop and joins the thread; lines still queued are discarded.
  reader_.reset();
}

}  // namespace base
