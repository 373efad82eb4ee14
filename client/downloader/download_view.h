// What a download shows: the window operations the downloader control calls (status line, size
// label, overall bar) and the process-wide progress figures the platform reports read.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace downloader {

// The launcher window's operations that the worker threads (update run, packs, downloads) call.
// The defaults do nothing, so the same worker code runs without a window (platform modes) and a
// view (the console view, the Qt window) only overrides what it draws. Calls come from the
// worker thread; a view that owns widgets on another thread marshals them.
class DownloadView {
 public:
  virtual ~DownloadView() = default;
  // The status line; ClearStatusText hides it and shows the slogans instead.
  virtual void SetStatusText(const std::string& text) { (void)text; }
  virtual void ClearStatusText() {}
  // The patch name and size lines.
  virtual void SetPatchName(const std::string& text) { (void)text; }
  virtual void SetSizeLabel(const std::string& text) { (void)text; }
  // The overall progress bar, already clamped to 0..100.
  virtual void SetProgressBar(int percent) { (void)percent; }
  // Control states: updating (start disabled, patch lines shown), ready (start enabled, patch
  // lines emptied and hidden), starting the game (start and settings disabled), patch lines
  // emptied and hidden.
  virtual void ShowUpdatingControls() {}
  virtual void ShowReadyControls() {}
  virtual void ShowStartingControls() {}
  virtual void HidePatchInfo() {}
  // The pack display (patch-name line, second line and progress area) of the pack downloads.
  virtual void ShowPackDisplay(bool shown) { (void)shown; }
};

// Installs the view (nullptr: the no-op default). The view must outlive every download.
void SetDownloadView(DownloadView* view);
DownloadView& CurrentDownloadView();

// The plan's patch count and the 0-based index of the patch being downloaded; the caller sets
// them before each download. A count below 1 is taken as 1.
void SetDownloadPosition(int patchCount, int patchIndex);

// The per-patch percent into the overall bar: (index + percent / 100) x 100 / count. The bar gets
// it clamped to 0..100, the snapshot's progress unclamped.
void SetOverallProgress(int percent);

// The patch or pack being handled: the view's patch-name line and the snapshot's filename.
void ShowCurrentFile(const std::string& name);

struct ProgressSnapshot {
  std::string status = "prepare";
  std::string filename;
  std::int32_t speed = 0;           // bytes per second
  std::int32_t estimated_time = 0;  // seconds
  std::int32_t total_size = 0;      // low 32 bits of the total bytes
  std::int32_t remain_size = 0;     // low 32 bits of the remaining bytes
  std::int32_t progress = 0;        // overall percent
};

// The worker writes the snapshot while the platform link reads it from another thread, so both
// go through a lock: a copy out, and an update function run under the lock.
ProgressSnapshot ReadProgressSnapshot();

namespace detail {
std::mutex& SnapshotMutex();
ProgressSnapshot& SnapshotUnlocked();
}  // namespace detail

template <typename F>
void UpdateProgressSnapshot(F&& update) {
  std::lock_guard<std::mutex> lock(detail::SnapshotMutex());
  update(detail::SnapshotUnlocked());
}

}  // namespace downloader
