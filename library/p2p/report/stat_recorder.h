// "StatRecorderService": once a second the download speeds and the completion check; records how
// the run ended. The statistics reports and the console title come with the reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>

#include "p2p/framework/service.h"

namespace p2p {

class IConfigService;
class IFileSystemService;

// End states of the statistics record.
enum class EndState : int { kNotSet = -1, kCancel = 3, kFinish = 4, kFail = 5, kRestart = 6 };

struct AverageSpeed {
  std::uint64_t sinceStart = 0;  // bytes/s
  std::uint64_t recent = 0;      // bytes/s over the recent window
  unsigned windowSeconds = 0;    // at most 180
};

class IStatRecorderService : public olvan::IInterface {
 public:
  // Records the end state and the end time (now).
  virtual void RecordEnd(EndState state) = 0;
  virtual EndState End() const = 0;
  virtual AverageSpeed Averages() const = 0;
  virtual std::uint64_t CurrentDownloadBytes() const = 0;
  virtual std::uint64_t CurrentP2pDownloadBytes() const = 0;
};

class StatRecorder : public olvan::DefaultService, public IStatRecorderService {
 public:
  static constexpr unsigned kWindowSeconds = 180;

  olvan::Result Start() override;
  // The one-second tick.
  olvan::Result Update() override;

  void RecordEnd(EndState state) override {
    endState_ = state;
    endTime_ = static_cast<std::int64_t>(std::time(nullptr));
  }
  EndState End() const override { return endState_; }
  AverageSpeed Averages() const override;
  std::uint64_t CurrentDownloadBytes() const override { return currentBytes_; }
  // Peers are not there yet: nothing comes from them.
  std::uint64_t CurrentP2pDownloadBytes() const override { return 0; }

  std::int64_t EndTime() const { return endTime_; }

 private:
  void Tick();

  IConfigService* config_ = nullptr;
  IFileSystemService* fileSystem_ = nullptr;
  std::uint64_t lastTickMs_ = 0;
  std::uint64_t startMs_ = 0;
  std::atomic<std::uint64_t> currentBytes_{0};  // downloaded in this run
  mutable std::mutex lock_;
  std::deque<std::uint64_t> samples_;  // currentBytes_ at each tick, newest last
  std::atomic<EndState> endState_{EndState::kNotSet};
  std::atomic<std::int64_t> endTime_{0};
};

}  // namespace p2p
