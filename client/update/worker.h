// What a worker thread (update run, expansion pack, resource pack) shares with the window that
// started it: the failure flag, the update lock while the worker holds it, and the message the
// worker posts when it ends.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "base/outcome.h"
#include "os/named_mutex.h"

namespace update {

// The messages a worker posts to its window when it ends (WM_USER + 10, + 11, + 12).
enum WorkerMessage : int {
  kUpdateFinished = 0x400 + 10,
  kExpansionFinished = 0x400 + 11,
  kResourcePackFinished = 0x400 + 12,
};

struct WorkerWindow {
  // Written by the worker before it posts its message; read by the window after it.
  std::atomic<bool> updateFailed{false};
  // Held while the worker holds the update lock of the client directory.
  os::NamedMutex updateMutex;
  // Delivers a message to the window's thread; empty when there is no window.
  std::function<void(WorkerMessage)> post;
};

// "zrln_update_%d" with the NameId hash of `clientDir` exactly as stored (no case folding, the
// trailing separator included).
std::string UpdateLockName(const std::string& clientDir);

// Takes the update lock of clientDir, waiting (status "正在等待其他客户端更新...", one try a
// second, no time limit) while another launcher holds it. kOk once held; kCancelled when a
// cancel (downloader::RequestCancel) ended the wait.
base::Outcome AcquireUpdateLock(WorkerWindow& window);
// Logs the cancel and shows it in the progress snapshot (status "cancelled").
void NoteCancelled();
void ReleaseUpdateLock(WorkerWindow& window);

// The wait between tries of AcquireUpdateLock; tests shorten it.
void SetLockRetryDelayForTesting(int milliseconds);

}  // namespace update
