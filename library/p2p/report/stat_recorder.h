// "StatRecorderService": once a second speeds, stall detection, the console title, the completion
// check and the statistics reports. That work comes with the download engine and the reports;
// until then the service measures nothing and only records how the run ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

#include "p2p/framework/service.h"

namespace p2p {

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
  void RecordEnd(EndState state) override {
    endState_ = state;
    endTime_ = static_cast<std::int64_t>(std::time(nullptr));
  }
  EndState End() const override { return endState_; }
  AverageSpeed Averages() const override { return {}; }
  std::uint64_t CurrentDownloadBytes() const override { return 0; }
  std::uint64_t CurrentP2pDownloadBytes() const override { return 0; }

  std::int64_t EndTime() const { return endTime_; }

 private:
  std::atomic<EndState> endState_{EndState::kNotSet};
  std::atomic<std::int64_t> endTime_{0};
};

}  // namespace p2p
