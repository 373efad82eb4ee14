/*
 * Implements the millisecond clock on steady_clock, whose count never goes back, plus a thread
 * sleep.
 */
#include "os/clock.h"

#include <chrono>
#include <thread>

namespace os {

std::uint64_t TickCount() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace os
