// The part pipeline: whole parts wait in memory, verifier threads check them and a writer thread
// writes the good ones at their offsets, so neither the check nor the disk holds up the receiving
// threads. The amount waiting is limited; past the limit new parts are refused and the
// HTTP side pauses.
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
  FileIndex file;
  PartIndex part;
  std::uint64_t offset = 0;
  std::string data;
};

class PartWriter {
 public:
  // Called on a verifier thread, for different jobs at once; true lets the job on to be written.
  using Check = std::function<bool(const WriteJob& job)>;
  // Called on the writer thread after each write; `error` is the errno of a failed one.
  using Done = std::function<void(const WriteJob& job, bool ok, int error, std::uint32_t ms)>;

  PartWriter(IndexVector<IPartStore*, FileIndex> stores, std::uint64_t maxPending, Check check,
             Done done);
  ~PartWriter();
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  // False when the buffered data already reaches the limit; the job is then not taken.
  bool Queue(WriteJob job);
  std::uint64_t Pending() const;
  std::uint64_t MaxPending() const { return maxPending_; }
  // Waits up to `ms` for the buffered data to drop below `bytes`.
  void WaitBelow(std::uint64_t bytes, std::uint32_t ms);
  // An emptied buffer of an earlier part, to be filled again (empty when none is spare): reusing
  // them keeps the heap from growing with blocks freed on other threads.
  std::string Spare();
  // Checks and writes what is queued and ends the threads.
  void Stop();

 private:
  void RunVerify();
  void RunWrite();
  // Takes the job's bytes off the buffered total and keeps its buffer for reuse.
  void Release(std::string data);

  IndexVector<IPartStore*, FileIndex> stores_;
  std::uint64_t maxPending_;
  Check check_;
  Done done_;
  mutable std::mutex lock_;
  std::condition_variable wake_;     // verifier and writer: work or stop
  std::condition_variable drained_;  // WaitBelow: buffered data went down
  std::deque<WriteJob> unchecked_;
  std::deque<WriteJob> checked_;
  std::vector<std::string> spares_;
  std::uint64_t pending_ = 0;
  bool stopping_ = false;
  bool verifyEnded_ = false;
  std::vector<std::thread> verifiers_;
  std::thread writer_;
};

}  // namespace p2p
