/*
 * Runs the part pipeline on threads started at construction: Queue adds jobs to unchecked_, two
 * verifier threads run check_ and move passing jobs to checked_, and one writer thread writes each
 * to its file's store and reports through done_. The queues, pending_ and the spare buffers all
 * share lock_; wake_ rouses the workers and drained_ rouses WaitBelow. pending_ counts a job's
 * bytes from Queue until Release, whether it failed its check or was written. Stop ends the
 * verifiers first and only then the writer, so every job that passed its check is still written.
 */
#include "p2p/fs/part_writer.h"

#include <chrono>

#include "os/clock.h"

namespace p2p {
namespace {

// Emptied buffers kept for reuse: about what the receiving threads hold at once.
constexpr std::size_t kSpares = 8;
// MD5 is the costliest step: two threads keep one connection's data flowing on two cores.
constexpr int kVerifiers = 2;

}  // namespace

PartWriter::PartWriter(IndexVector<IPartStore*, FileIndex> stores, std::uint64_t maxPending,
                       Check check, Done done)
    : stores_(std::move(stores)),
      maxPending_(maxPending),
      check_(std::move(check)),
      done_(std::move(done)) {
  // The threads start in the body, after every member they use has been initialized.
  for (int i = 0; i < kVerifiers; ++i)
    verifiers_.emplace_back([this] { RunVerify(); });
  writer_ = std::thread([this] { RunWrite(); });
}

PartWriter::~PartWriter() {
  Stop();
}

bool PartWriter::Queue(WriteJob job) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The limit is checked before adding, so one job may take pending_ past it: with a 16 MiB
    // limit and 15 MiB waiting, a 4 MiB part is taken and pending_ becomes 19 MiB, and the next
    // Queue is refused.
    if (stopping_ || pending_ >= maxPending_) return false;
    pending_ += job.data.size();
    unchecked_.push_back(std::move(job));
  }
  wake_.notify_all();
  return true;
}

std::uint64_t PartWriter::Pending() const {
  std::lock_guard<std::mutex> hold(lock_);
  return pending_;
}

void PartWriter::WaitBelow(std::uint64_t bytes, std::uint32_t ms) {
  std::unique_lock<std::mutex> hold(lock_);
  // stopping_ also ends the wait, so no caller is held once Stop has begun.
  drained_.wait_for(hold, std::chrono::milliseconds(ms),
                    [&] { return stopping_ || pending_ < bytes; });
}

std::string PartWriter::Spare() {
  std::lock_guard<std::mutex> hold(lock_);
  if (spares_.empty()) return {};
  std::string buffer = std::move(spares_.back());
  spares_.pop_back();
  return buffer;
}

void PartWriter::Release(std::string data) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Each taken job reaches here once, from a verifier when its check fails or from the writer
    // after its write.
    pending_ -= data.size();
    // At most kSpares buffers are kept for Spare; any further buffer is freed when `data` goes out
    // of scope.
    if (spares_.size() < kSpares) {
      data.clear();
      spares_.push_back(std::move(data));
    }
  }
  drained_.notify_all();
}

void PartWriter::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  drained_.notify_all();
  // A verifier returns only once unchecked_ is empty, so all queued jobs are checked before the
  // writer is told to end.
  for (std::thread& verifier : verifiers_) {
    if (verifier.joinable()) verifier.join();
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Set only after every verifier has joined, so no checked job can arrive after the writer has
    // seen checked_ empty and returned.
    verifyEnded_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void PartWriter::RunVerify() {
  while (true) {
    WriteJob job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return stopping_ || !unchecked_.empty(); });
      if (unchecked_.empty()) return;  // stopping, and everything checked
      job = std::move(unchecked_.front());
      unchecked_.pop_front();
    }
    // check_ runs without the lock so both verifiers can hash at once; a job that fails is dropped
    // here and never reaches done_.
    if (!check_(job)) {
      Release(std::move(job.data));
      continue;
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      checked_.push_back(std::move(job));
    }
    wake_.notify_all();
  }
}

void PartWriter::RunWrite() {
  while (true) {
    WriteJob job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return verifyEnded_ || !checked_.empty(); });
      if (checked_.empty()) return;  // the verifier has ended, and everything is written
      job = std::move(checked_.front());
      checked_.pop_front();
    }
    const std::uint64_t start = os::TickCount();
    IPartStore* store = stores_.at(job.file);
    const bool ok = store->WriteAt(job.offset, job.data.data(), job.data.size());
    // LastError is read right after the failed write; `ms` covers only the write itself.
    done_(job, ok, ok ? 0 : store->LastError(),
          static_cast<std::uint32_t>(os::TickCount() - start));
    // Released after done_, so pending_ still counts the job while done_ runs.
    Release(std::move(job.data));
  }
}

}  // namespace p2p
