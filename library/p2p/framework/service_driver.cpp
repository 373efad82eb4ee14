/*
 * Runs registered services through Init, Start, Update, Stop and Release on the calling thread.
 * Each phase calls the services still pending, once per tick, until each answers kDone or kFailed.
 * A failing service drops out of every later phase. Those that finish go on to the next phase, as
 * do those still busy when a stop request cuts Init, Start or Update short. Wrappers record each
 * answer as a state, and other services read that state through CheckDepend to wait for their
 * dependencies.
 */
#include "p2p/framework/service_driver.h"

#include <algorithm>
#include <thread>

namespace olvan::framework {

namespace {

struct PhaseStates {
  ServiceState done;
  ServiceState notYet;
};

// Maps a phase to the states that a kDone and a kNotYet answer leave. kRelease falls through the
// switch to the final return, and so does any value outside the enum.
PhaseStates StatesOf(Phase phase) {
  switch (phase) {
    case Phase::kInit:
      return {ServiceState::kInitialised, ServiceState::kInitialising};
    case Phase::kStart:
      return {ServiceState::kStarted, ServiceState::kStarting};
    case Phase::kUpdate:
      return {ServiceState::kUpdated, ServiceState::kUpdating};
    case Phase::kStop:
      return {ServiceState::kStopped, ServiceState::kStopping};
    case Phase::kRelease:
      break;
  }
  return {ServiceState::kReleased, ServiceState::kReleasing};
}

}  // namespace

// The answer is normalised. For example, an Update answering kNotYet leaves kUpdating and returns
// kNotYet, and RunPhase only ever sees the three known codes.
Result ServiceWrapper::Call(Phase phase) {
  Result result = Result::kFailed;
  switch (phase) {
    case Phase::kInit:
      result = service_->Init();
      break;
    case Phase::kStart:
      result = service_->Start();
      break;
    case Phase::kUpdate:
      result = service_->Update();
      break;
    case Phase::kStop:
      result = service_->Stop();
      break;
    case Phase::kRelease:
      result = service_->Release();
      break;
  }
  const PhaseStates states = StatesOf(phase);
  switch (result) {
    case Result::kDone:
      state_ = states.done;
      break;
    case Result::kNotYet:
      state_ = states.notYet;
      break;
    case Result::kFailed:
    default:  // an answer outside 0..2 counts as a failure
      state_ = ServiceState::kFailed;
      result = Result::kFailed;
      break;
  }
  return result;
}

// Attach comes only after the wrapper is stored, so a service that looks itself up while attaching
// is already registered. On a null service or a taken name the by-value ServicePtr frees the
// service as it leaves scope.
bool ServiceDriver::Register(const std::string& name, ServicePtr service) {
  if (service == nullptr || FindWrapper(name) != nullptr) return false;
  IService* raw = service.get();
  services_.push_back(std::make_unique<ServiceWrapper>(name, std::move(service)));
  raw->Attach(this);
  return true;
}

// Linear search in registration order. Names are unique because Register refuses duplicates.
const ServiceWrapper* ServiceDriver::FindWrapper(std::string_view name) const {
  for (const auto& wrapper : services_) {
    if (wrapper->Name() == name) return wrapper.get();
  }
  return nullptr;
}

Result ServiceDriver::CheckDepend(std::string_view name, ServiceState wanted) const {
  const ServiceWrapper* wrapper = FindWrapper(name);
  if (wrapper == nullptr || wrapper->State() == ServiceState::kFailed) return Result::kFailed;
  return wrapper->State() == wanted ? Result::kDone : Result::kNotYet;
}

Result ServiceDriver::CheckDependIfRegistered(std::string_view name, ServiceState wanted) const {
  if (FindWrapper(name) == nullptr) return Result::kDone;
  return CheckDepend(name, wanted);
}

ServiceState ServiceDriver::GetState(std::string_view name) const {
  const ServiceWrapper* wrapper = FindWrapper(name);
  return wrapper == nullptr ? ServiceState::kFailed : wrapper->State();
}

// Example with the default 10 ms tick: pending is A, B; A answers kDone and B kNotYet. Finished
// becomes A, and B is retried after one tick until it answers kDone or kFailed, or, in an
// interruptible phase, a stop is requested.
std::vector<ServiceWrapper*> ServiceDriver::RunPhase(Phase phase,
                                                     std::vector<ServiceWrapper*> pending) {
  // Stop and Release always run to the end: every service that got that far is stopped.
  const bool interruptible =
      phase == Phase::kInit || phase == Phase::kStart || phase == Phase::kUpdate;
  std::vector<ServiceWrapper*> finished;
  while (!pending.empty()) {
    // The stop flag is checked only between passes, so a pass once begun calls every pending
    // service.
    if (interruptible && stopRequested_) break;
    std::vector<ServiceWrapper*> again;
    for (ServiceWrapper* wrapper : pending) {
      const Result result = wrapper->Call(phase);
      if (result == Result::kDone) finished.push_back(wrapper);
      if (result == Result::kNotYet) again.push_back(wrapper);
    }
    pending = std::move(again);
    // No sleep follows the pass that empties the list.
    if (!pending.empty()) std::this_thread::sleep_for(tick_);
  }
  // Services still busy when the stop request ended the phase have not failed: they go on too,
  // so that those that never leave Update are still stopped and released.
  finished.insert(finished.end(), pending.begin(), pending.end());
  return finished;
}

bool ServiceDriver::OnDriverThread() const {
  // Before Run starts and after it returns, every thread counts as the driver's thread.
  return !running_ || runThread_.load() == std::this_thread::get_id();
}

void ServiceDriver::Run() {
  runThread_ = std::this_thread::get_id();
  running_ = true;
  std::vector<ServiceWrapper*> pending;
  for (const auto& wrapper : services_)
    pending.push_back(wrapper.get());
  // Each reverse applies to the list the previous phase returned, in finishing order. Stop walks
  // Update's list backwards, and Release walks Stop's list backwards again.
  for (Phase phase : {Phase::kInit, Phase::kStart, Phase::kUpdate, Phase::kStop, Phase::kRelease}) {
    // Stop in the reverse order of the services' progress, so users stop before what they use.
    if (phase == Phase::kStop || phase == Phase::kRelease)
      std::reverse(pending.begin(), pending.end());
    pending = RunPhase(phase, std::move(pending));
  }
  running_ = false;
}

}  // namespace olvan::framework
