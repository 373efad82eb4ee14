// What applying patches shows and how long it waits: the status line of the launcher window (a
// handler the window installs; nothing without one), the application's message box, and the
// retry and poll delays, which tests shorten.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace patch {

using StatusHandler = std::function<void(const std::string&)>;
// Installs the status line's handler (empty: status texts go nowhere).
void SetStatusHandler(StatusHandler handler);
void SetStatusText(const std::string& text);

// The application's own message box: the question goes through AskUser with the program's name
// as caption.
inline constexpr const char* kApplicationCaption = "zp";
int ShowApplicationMessage(const std::string& text, unsigned type);

struct PatchDelays {
  std::chrono::milliseconds retry{5000};       // after Retry on a locked patch target
  std::chrono::milliseconds accessPoll{1000};  // between access checks of a restore
  std::chrono::milliseconds clientPoll{1000};  // between searches for running clients
};
// Process-wide; set before an update starts.
PatchDelays& Delays();
// Waits the delay. Tests install their own function to act at a given wait instead of sleeping
// (empty: a real sleep).
void Sleep(std::chrono::milliseconds delay);
using SleepFunction = std::function<void(std::chrono::milliseconds)>;
void SetSleepFunction(SleepFunction function);

}  // namespace patch
