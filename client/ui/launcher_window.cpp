/*
 * Turns the workers' end messages, the start button and the launch parameters into the launcher's
 * next step. Only one worker thread lives at a time: StartWorker joins the previous one, and
 * OnWorkerFinished joins before reading workerWindow_.updateFailed and choosing between a retry
 * question, a game start, a relaunch or closing. packDownloading_ refuses a second pack and keeps
 * the launcher open after a game start until the pack ends; closeAfterPack_ makes that end close
 * it. CloseLauncher only sets closed_, which the front end polls.
 */
#include "ui/launcher_window.h"

#include <cstdio>
#include <string>
#include <utility>

#include "core/settings.h"
#include "core/startup_state.h"
#include "core/user_prompt.h"
#include "launch/game_start.h"
#include "update/packs.h"
#include "update/update_run.h"

namespace ui {

namespace {

constexpr const char* kLauncherCaption = "Zerulan更新程序";
constexpr const char* kRetryQuestion = "更新发生错误，是否重试？取消将退出游戏";

void SetStage(const char* stage) {
  downloader::UpdateProgressSnapshot([&](downloader::ProgressSnapshot& s) { s.status = stage; });
}

}  // namespace

LauncherWindow::LauncherWindow(downloader::DownloadView& view,
                               std::function<void(update::WorkerMessage)> post,
                               std::int64_t windowId)
    : view_(view), windowId_(windowId) {
  // The worker threads call post from workerWindow_ as their last step.
  workerWindow_.post = std::move(post);
}

LauncherWindow::~LauncherWindow() {
  // Joined before the view is uninstalled, so a running worker ends while its view is still
  // installed.
  JoinWorker();
  downloader::SetDownloadView(nullptr);
}

void LauncherWindow::Open() {
  downloader::SetDownloadView(&view_);
  view_.ShowUpdatingControls();
  // Expansion mode never starts the update run; closeAfterPack_ ends the launcher once the pack
  // has finished.
  if (app::launchParameters.expansionMode) {
    packDownloading_ = true;
    closeAfterPack_ = true;
    StartWorker(&update::ExpansionThread);
  } else {
    StartWorker(&update::UpdateThread);
  }
}

void LauncherWindow::StartWorker(int (*body)(update::WorkerWindow&)) {
  JoinWorker();
  // The worker gets workerWindow_ by reference; the main thread reads updateFailed only after
  // joining it.
  worker_ = std::thread([this, body] { body(workerWindow_); });
}

void LauncherWindow::JoinWorker() {
  // The worker posts its message as its very last step, so this wait is short.
  if (worker_.joinable()) worker_.join();
}

void LauncherWindow::OnWorkerFinished(update::WorkerMessage message) {
  JoinWorker();
  const bool failed = workerWindow_.updateFailed;

  if (message == update::kUpdateFinished) {
    if (failed) {
      if (app::AskUser(kRetryQuestion, kLauncherCaption, app::MB_RETRYCANCEL) == app::IDRETRY) {
        StartWorker(&update::UpdateThread);
      } else {
        CloseLauncher();
      }
      return;
    }
    view_.SetProgressBar(100);
    view_.SetStatusText("客户端已经是最新版本。");
    SetStage("finished");
    // Relaunch wins over auto-run, which wins over auto start.
    if (app::relaunchAfterUpdate) {
      // The update replaced the launcher: a fresh zp.exe finishes the job.
      launch::RunProgram("zp.exe", std::nullopt);
      CloseLauncher();
    } else if (app::launchParameters.autorunCode != 0) {
      StartGameAutorun();
    } else if (app::launchParameters.autoStartGame != 0) {
      StartGame();
    }
    // Otherwise the player decides (the start button).
    view_.ClearStatusText();
    return;
  }

  if (message == update::kExpansionFinished) {
    packDownloading_ = false;
    if (failed) {
      // Without closeAfterPack_, cancelling keeps the launcher open, so the question leaves out
      // the warning about quitting.
      const char* question = closeAfterPack_ ? kRetryQuestion : "更新发生错误，是否重试？";
      if (app::AskUser(question, kLauncherCaption, app::MB_RETRYCANCEL) == app::IDRETRY) {
        packDownloading_ = true;
        StartWorker(&update::ExpansionThread);
      } else if (closeAfterPack_) {
        CloseLauncher();
      }
      return;
    }
    app::AskUser("资料片更新成功!", kLauncherCaption, app::MB_OK);
    if (closeAfterPack_) CloseLauncher();
    return;
  }

  // The resource pack.
  if (failed) {
    // A failed resource pack retries the same pack; cancelling closes the launcher.
    if (app::AskUser(kRetryQuestion, kLauncherCaption, app::MB_RETRYCANCEL) == app::IDRETRY) {
      packDownloading_ = true;
      StartWorker(&update::ResourcePackThread);
    } else {
      CloseLauncher();
    }
    return;
  }
  app::AskUser("资源包更新成功!", kLauncherCaption, app::MB_OK);
  // A fresh launcher finds the pack installed.
  launch::RunProgram("zp.exe", std::nullopt);
  CloseLauncher();
}

void LauncherWindow::OnStartButton() {
  // With the classic resources the game starts at once; an optional expansion may download beside
  // it, which keeps the launcher open after the start.
  if ((app::clientType & app::kClassicResources) != 0) {
    if (!packDownloading_ && update::OfferExpansion(app::kClassicResources)) {
      packDownloading_ = true;
      StartWorker(&update::ExpansionThread);
    }
    app::WriteSetting("zr1.ini", "Setting", "laststyle", "1");
    StartGame();
    return;
  }
  // Without them the game cannot start, so a pack already downloading only earns a notice.
  if (packDownloading_) {
    app::AskUser("可选资源包正在下载，请稍后", "", app::MB_OK);
    return;
  }
  const int answer = app::AskUser(
      "您选择经典版登录的方式，需要现在为您下载经典版资源包。\n点击确认开始下载经典版客户端。",
      "发现更新", app::MB_YESNO);
  if (answer == app::IDYES) {
    packDownloading_ = true;
    StartWorker(&update::ResourcePackThread);
    return;
  }
  // Declining the pack ends the launcher after the error notice.
  app::AskUser("未安装经典版资源包无法运行", "错误", app::MB_OK);
  CloseLauncher();
}

void LauncherWindow::StartGame() {
  // The standalone client would report its loading to the window; without a window to receive
  // those messages the launcher lets it run on its own, like the tabbed client.
  LaunchGame(launch::WindowStartCommand(windowId_));
}

void LauncherWindow::StartGameAutorun() {
  LaunchGame(launch::AutorunStartCommand(app::launchParameters.autorunCode));
}

void LauncherWindow::LaunchGame(const launch::GameCommand& command) {
  view_.SetStatusText("正在启动客户端...");
  view_.ShowStartingControls();
  // A failed start restores the ready controls and leaves the launcher open for another try.
  if (!launch::RunProgram(command.executable, command.arguments)) {
    view_.ShowReadyControls();
    view_.SetStatusText("启动客户端失败，请重试");
    return;
  }
  // From here a pack that is still downloading closes the launcher when it ends.
  closeAfterPack_ = true;
  if (!packDownloading_) CloseLauncher();
}

void LauncherWindow::CloseLauncher() {
  closed_ = true;
}

}  // namespace ui
