// The launcher window's behaviour, whatever draws it: it starts the worker threads (update run,
// expansion pack, resource pack), handles their end messages (retry question, game start,
// relaunch), the start button and the close. A front end (the console view here, the Qt window
// later) supplies the view, delivers the workers' messages on its own thread and ends when the
// window is closed.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

#include "downloader/download_view.h"
#include "launch/game_start.h"
#include "update/worker.h"

namespace ui {

class LauncherWindow {
 public:
  // `post` delivers a worker's message to the front end's thread, which then calls
  // OnWorkerFinished there. `windowId` goes to the standalone game client.
  LauncherWindow(downloader::DownloadView& view, std::function<void(update::WorkerMessage)> post,
                 std::int64_t windowId);
  ~LauncherWindow();
  LauncherWindow(const LauncherWindow&) = delete;
  LauncherWindow& operator=(const LauncherWindow&) = delete;

  // Installs the view and starts the update run, or the expansion pack in expansion mode.
  void Open();
  // A worker's end message (on the front end's thread).
  void OnWorkerFinished(update::WorkerMessage message);
  // The start button (and Enter).
  void OnStartButton();
  // Ends the front end's loop.
  void CloseLauncher();

  bool Closed() const { return closed_; }
  bool WorkerRunning() const { return worker_.joinable(); }
  // Whether the last finished worker failed: the process's exit code without a display.
  bool LastRunFailed() const { return workerWindow_.updateFailed; }

 private:
  void StartWorker(int (*body)(update::WorkerWindow&));
  void JoinWorker();
  void StartGame();
  void StartGameAutorun();
  void LaunchGame(const launch::GameCommand& command);

  downloader::DownloadView& view_;
  std::int64_t windowId_;
  update::WorkerWindow workerWindow_;
  std::thread worker_;
  bool packDownloading_ = false;
  bool closeAfterPack_ = false;
  bool closed_ = false;
};

}  // namespace ui
