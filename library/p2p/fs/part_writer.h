// The writer thread: verified parts wait in memory until it writes them at their offsets. The
// amount waiting is limited; past the limit new parts are refused and the HTTP side pauses.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2p/fs/disk_file.h"
#include "p2p/torrent/ids.h"

namespace p2p {

struct WriteJob {
  std::size_t file = 0;  // position in the seed
  PartIndex part;
  std::uint64_t offset = 0;
  std::string data;
};

class PartWriter {
 public:
  // Called on the writer thread after each write; `error` is the errno of a failed one.
  using Done = std::function<void(const WriteJob& job, bool ok, int error, std::uint32_t ms)>;

  PartWriter(std::vector<IPartStore*> stores, std::uint64_t maxPending, Done done);
  ~PartWriter();
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  // False when the buffered data already reaches the limit; the job is then not taken.
  bool Queue(WriteJob job);
  std::uint64_t Pending() const;
  std::uint64_t MaxPending() const { return maxPending_; }
  // Writes what is queued and ends the thread.
  void Stop();

 private:
  void Run();

  std::vector<IPartStore*> stores_;
  std::uint64_t maxPending_;
  Done done_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<WriteJob> jobs_;
  std::uint64_t pending_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace p2p
