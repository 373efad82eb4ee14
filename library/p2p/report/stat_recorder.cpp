/*
 * Update runs on the driver thread and calls Tick about once a second. Tick samples this run's
 * downloaded bytes into a sliding deque and marks the download completed when every byte is
 * complete. Averages reads the same samples under lock_ from any thread.
 */
#include "p2p/report/stat_recorder.h"

#include <cassert>

#include "os/clock.h"
#include "p2p/config/config_service.h"
#include "p2p/fs/file_system.h"

namespace p2p {

olvan::Result StatRecorder::Start() {
  config_ = Find<IConfigService>("ConfigService");
  fileSystem_ = Find<IFileSystemService>("FileSystemService");
  startMs_ = lastTickMs_ = os::TickCount();
  return olvan::Result::kDone;
}

olvan::Result StatRecorder::Update() {
  assert(OnDriverThread());
  const std::uint64_t now = os::TickCount();
  // lastTickMs_ is set to now, not advanced by 1000, so after a stall the ticks resume a second
  // apart rather than catching up.
  if (now - lastTickMs_ >= 1000) {
    lastTickMs_ = now;
    Tick();
  }
  return olvan::Result::kNotYet;
}

void StatRecorder::Tick() {
  if (!config_ || !fileSystem_) return;
  const DownloadCounters c = fileSystem_->Counters();
  // Bytes complete at start are not this run's; the comparison avoids an unsigned wrap if the
  // counters disagree.
  currentBytes_ =
      c.downloadedBytes > c.completeBytesAtStart ? c.downloadedBytes - c.completeBytesAtStart : 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    samples_.push_back(currentBytes_);
    // kWindowSeconds + 1 samples span kWindowSeconds one-second intervals, hence at most 180 in
    // windowSeconds.
    while (samples_.size() > kWindowSeconds + 1)
      samples_.pop_front();
  }
  if (config_->State() == P2PState::DOWNLOADING && fileSystem_->RegisteredSeed() &&
      c.completeBytes == c.totalBytes) {
    if (config_->Record().deleteDownloadInfo) fileSystem_->DeleteStateFiles();
    config_->SetState(P2PState::DOWNLOAD_COMPLETED);
    RecordEnd(EndState::kFinish);
  }
}

AverageSpeed StatRecorder::Averages() const {
  AverageSpeed speed;
  const std::uint64_t elapsed = (os::TickCount() - startMs_) / 1000;
  // Whole seconds: during the first second sinceStart stays 0 rather than dividing by zero.
  if (elapsed > 0) speed.sinceStart = currentBytes_ / elapsed;
  std::lock_guard<std::mutex> hold(lock_);
  if (samples_.size() >= 2) {
    speed.windowSeconds = static_cast<unsigned>(samples_.size() - 1);
    // Example: 61 samples from 1000 to 61000 give windowSeconds 60 and recent (61000 - 1000) / 60
    // = 1000 bytes/s.
    speed.recent = (samples_.back() - samples_.front()) / speed.windowSeconds;
  }
  return speed;
}

}  // namespace p2p
