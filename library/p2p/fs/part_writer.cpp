#include "p2p/fs/part_writer.h"

#include "os/clock.h"

namespace p2p {

PartWriter::PartWriter(std::vector<IPartStore*> stores, std::uint64_t maxPending, Done done)
    : stores_(std::move(stores)), maxPending_(maxPending), done_(std::move(done)) {
  thread_ = std::thread([this] { Run(); });
}

PartWriter::~PartWriter() {
  Stop();
}

bool PartWriter::Queue(WriteJob job) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_ || pending_ >= maxPending_) return false;
    pending_ += job.data.size();
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

std::uint64_t PartWriter::Pending() const {
  std::lock_guard<std::mutex> hold(lock_);
  return pending_;
}

void PartWriter::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void PartWriter::Run() {
  while (true) {
    WriteJob job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and everything written
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    const std::uint64_t start = os::TickCount();
    IPartStore* store = stores_.at(job.file);
    const bool ok = store->WriteAt(job.offset, job.data.data(), job.data.size());
    done_(job, ok, ok ? 0 : store->LastError(),
          static_cast<std::uint32_t>(os::TickCount() - start));
    std::lock_guard<std::mutex> hold(lock_);
    pending_ -= job.data.size();
  }
}

}  // namespace p2p
