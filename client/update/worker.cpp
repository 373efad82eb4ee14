/*
 * Serializes update runs across launchers that share one client directory by using a named mutex
 * whose name is derived from a hash of that directory. AcquireUpdateLock keeps retrying Create
 * until it reports kCreated, showing a waiting status and checking for a cancel between tries.
 * ReleaseUpdateLock closes the mutex. The retry delay is atomic so a test thread can change it
 * while a wait is running.
 */
#include "update/worker.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "core/log.h"
#include "core/startup_state.h"
#include "downloader/cancel.h"
#include "downloader/download_view.h"
#include "package/name_id.h"

namespace update {

namespace {

std::atomic<int> lockRetryDelayMs{1000};

}  // namespace

std::string UpdateLockName(const std::string& clientDir) {
  // The prefix is 12 characters and a signed int prints as at most 11, so 23 characters plus the
  // terminator fit in 32.
  char name[32];
  std::snprintf(name, sizeof name, "zrln_update_%d",
                static_cast<int>(package::PathHash(clientDir)));
  return name;
}

base::Outcome AcquireUpdateLock(WorkerWindow& window) {
  const std::string name = UpdateLockName(app::clientDir);
  for (;;) {
    // A lock file that cannot be created counts as taken: waiting is safer than two launchers
    // patching one client at once.
    if (window.updateMutex.Create(name) == os::NamedMutex::Result::kCreated)
      return base::Outcome::kOk;
    // Closes whatever the failed Create left open before sleeping, so each try starts from a
    // closed handle.
    window.updateMutex.Close();
    downloader::CurrentDownloadView().SetStatusText("正在等待其他客户端更新...");
    // The delay is re-read on every try, so a test's change applies from the next wait.
    if (downloader::SleepUnlessCancelled(std::chrono::milliseconds(lockRetryDelayMs.load())) ==
        base::Outcome::kCancelled)
      return base::Outcome::kCancelled;
  }
}

void NoteCancelled() {
  app::LogInfo("更新已取消");
  downloader::UpdateProgressSnapshot(
      [](downloader::ProgressSnapshot& s) { s.status = "cancelled"; });
}

void ReleaseUpdateLock(WorkerWindow& window) {
  window.updateMutex.Close();
}

void SetLockRetryDelayForTesting(int milliseconds) {
  lockRetryDelayMs = milliseconds;
}

}  // namespace update
