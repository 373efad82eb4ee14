/*
 * Forwards download progress to the current DownloadView, or to a default view while none is
 * installed, and mirrors it into a shared ProgressSnapshot. SetDownloadPosition records which
 * patch of how many is running, so that SetOverallProgress can turn one file's percent into an
 * overall value. ReadProgressSnapshot copies the snapshot under SnapshotMutex.
 */
#include "downloader/download_view.h"

#include <algorithm>

#include "downloader/downloader_status.h"

namespace downloader {

namespace {

DownloadView defaultView;
DownloadView* currentView = &defaultView;
int patchCount = 1;
int patchIndex = 0;

}  // namespace

void SetDownloadView(DownloadView* view) {
  // Passing null puts the default view back, so currentView is never null.
  currentView = view ? view : &defaultView;
}

DownloadView& CurrentDownloadView() {
  return *currentView;
}

void SetDownloadPosition(int count, int index) {
  // A count of 0 or below is stored as 1. The index is stored as given.
  patchCount = std::max(count, 1);
  patchIndex = index;
}

void SetOverallProgress(int percent) {
  const std::int32_t overall = OverallPercent(patchIndex, patchCount, percent);
  UpdateProgressSnapshot([&](ProgressSnapshot& s) { s.progress = overall; });
  // The snapshot gets the unclamped overall value, while the bar only ever receives a value from 0
  // to 100.
  currentView->SetProgressBar(std::clamp(overall, 0, 100));
}

void ShowCurrentFile(const std::string& name) {
  currentView->SetPatchName(name);
  UpdateProgressSnapshot([&](ProgressSnapshot& s) { s.filename = name; });
}

ProgressSnapshot ReadProgressSnapshot() {
  std::lock_guard<std::mutex> lock(detail::SnapshotMutex());
  return detail::SnapshotUnlocked();
}

namespace detail {

std::mutex& SnapshotMutex() {
  static std::mutex mutex;
  return mutex;
}

ProgressSnapshot& SnapshotUnlocked() {
  static ProgressSnapshot snapshot;
  return snapshot;
}

}  // namespace detail

}  // namespace downloader
