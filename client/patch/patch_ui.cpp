/*
 * Holds the process-wide status handler, message box, delays and sleep function that patching
 * uses.
 */
#include "patch/patch_ui.h"

#include <mutex>
#include <thread>
#include <utility>

#include "core/user_prompt.h"

namespace patch {
namespace {

std::mutex statusLock;
StatusHandler& Handler() {
  static StatusHandler handler;
  return handler;
}

}  // namespace

void SetStatusHandler(StatusHandler handler) {
  std::lock_guard<std::mutex> guard(statusLock);
  Handler() = std::move(handler);
}

void SetStatusText(const std::string& text) {
  StatusHandler handler;
  {
    std::lock_guard<std::mutex> guard(statusLock);
    // The handler is copied under the lock and called outside it, so a handler may itself set
    // status or replace the handler without deadlock.
    handler = Handler();
  }
  if (handler) handler(text);
}

int ShowApplicationMessage(const std::string& text, unsigned type) {
  return app::AskUser(text, kApplicationCaption, type);
}

PatchDelays& Delays() {
  static PatchDelays delays;
  return delays;
}

namespace {
SleepFunction& CurrentSleep() {
  static SleepFunction function;
  return function;
}
}  // namespace

void SetSleepFunction(SleepFunction function) {
  // Unlike the status handler, the sleep function is read and set without a lock.
  CurrentSleep() = std::move(function);
}

void Sleep(std::chrono::milliseconds delay) {
  if (CurrentSleep())
    CurrentSleep()(delay);
  else
    std::this_thread::sleep_for(delay);
}

}  // namespace patch
