// Stopping a download or an update run from another thread (the platform's "cancel"). The
// worker's waits end at once when a cancel comes, and its loops stop at their next safe point.
#pragma once

#include <chrono>

#include "base/outcome.h"

namespace downloader {

// Asks the running download and update loops to stop. Any thread; returns at once.
void RequestCancel();
// True once a cancel came after the last ClearCancel.
bool CancelRequested();
// A worker clears what an earlier run left when it starts: a cancel stops the run it reaches.
void ClearCancel();
// Sleeps for `duration`, or less when a cancel comes (or has come): kCancelled then, else kOk.
base::Outcome SleepUnlessCancelled(std::chrono::milliseconds duration);

}  // namespace downloader
