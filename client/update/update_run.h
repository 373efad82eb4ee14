// The update run: the worker thread that refreshes the server files, installs due expansions,
// downloads every missing patch through the downloader and applies them with backup and restore,
// then runs the resource fix. The window shows the outcome; the run only reports through the
// view (downloader::CurrentDownloadView) and the prompter.
#pragma once

#include <vector>

#include "update/patch_list.h"
#include "update/worker.h"

namespace update {

enum DownloadResult : int { kDownloaded = 0, kDownloadFailed = 1, kNothingToDownload = 2 };

// The plan of the last download phase, read by the apply phase of the same run.
std::vector<PatchEntry>& UpdatePlan();

// Downloads every patch the list names above the effective installed version (and the asked
// sub-version archive) into downloadDir.
[[nodiscard]] int DownloadPhase();
// Restores an installed sub-version, applies the plan in order, then backs up and applies the
// sub-version archive. True when it failed.
[[nodiscard]] bool ApplyPhase();

// The whole run; returns 0 (success) or 1 (failure), sets window.updateFailed and posts
// kUpdateFinished. A cancel (downloader::RequestCancel, from any thread) stops it at the next
// safe point: the wait for the update lock, between patch downloads (the running download ends
// at once), between archives while applying; the run then releases the lock and fails with the
// progress snapshot's status "cancelled". The run clears any earlier cancel when it starts.
int UpdateThread(WorkerWindow& window);

// The bytes an update would download (patches and the optional classic expansion), or -1.
int CountUpdateBytes();

}  // namespace update
