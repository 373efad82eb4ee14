/*
 * Holds one process-wide cancel flag with a condition variable, so a cancel from any thread both
 * sets the flag and wakes sleeping workers. Workers reset the flag with ClearCancel when a run
 * starts, poll CancelRequested, and wait through SleepUnlessCancelled.
 */
#include "downloader/cancel.h"

#include <condition_variable>
#include <mutex>

namespace downloader {

namespace {

struct CancelState {
  std::mutex lock;
  std::condition_variable woken;
  bool cancelled = false;
};

CancelState& State() {
  static CancelState state;
  return state;
}

}  // namespace

void RequestCancel() {
  CancelState& state = State();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.cancelled = true;
  }
  // Notifying after the lock is released lets woken waiters take the lock at once.
  state.woken.notify_all();
}

bool CancelRequested() {
  CancelState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.cancelled;
}

void ClearCancel() {
  CancelState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.cancelled = false;
}

base::Outcome SleepUnlessCancelled(std::chrono::milliseconds duration) {
  CancelState& state = State();
  std::unique_lock<std::mutex> guard(state.lock);
  // The predicate is checked first, so a cancel that came before the call returns at once.
  // Spurious wakeups do not cut the sleep short.
  return state.woken.wait_for(guard, duration, [&] { return state.cancelled; })
             ? base::Outcome::kCancelled
             : base::Outcome::kOk;
}

}  // namespace downloader
