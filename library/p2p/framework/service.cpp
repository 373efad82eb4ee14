/*
 * Without a driver the check fails; otherwise the first failed name returns kFailed at once, and
 * any name not yet started makes the answer kNotYet.
 */
#include "p2p/framework/service.h"

namespace olvan {

Result DefaultService::StartedAll(std::initializer_list<std::string_view> names) const {
  if (driver_ == nullptr) return Result::kFailed;
  Result result = Result::kDone;
  for (std::string_view name : names) {
    const Result one = driver_->CheckDepend(name, ServiceState::kStarted);
    if (one == Result::kFailed) return Result::kFailed;
    if (one == Result::kNotYet) result = Result::kNotYet;
  }
  return result;
}

}  // namespace olvan
