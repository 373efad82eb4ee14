#include "ui/console_window_mode.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "core/user_prompt.h"
#include "os/process.h"
#include "ui/console_view.h"
#include "ui/launcher_window.h"

namespace ui {

namespace {

// The workers' end messages, handed from their threads to the main thread.
class MessageQueue {
 public:
  void Push(update::WorkerMessage message) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      messages_.push_back(message);
    }
    ready_.notify_one();
  }
  update::WorkerMessage Pop() {
    std::unique_lock<std::mutex> guard(lock_);
    ready_.wait(guard, [this] { return !messages_.empty(); });
    const update::WorkerMessage message = messages_.front();
    messages_.pop_front();
    return message;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<update::WorkerMessage> messages_;
};

}  // namespace

int RunConsoleWindowMode() {
  ConsoleView view(stdout, ::isatty(STDOUT_FILENO) == 1);
  MessageQueue queue;
  LauncherWindow window(
      view, [&queue](update::WorkerMessage message) { queue.Push(message); },
      os::CurrentProcessId());
  window.Open();
  while (!window.Closed()) {
    if (window.WorkerRunning()) {
      window.OnWorkerFinished(queue.Pop());
      continue;
    }
    // Nothing runs: the player decides, on the terminal when there is one (without one the
    // prompter answers No and the launcher ends).
    const int answer = app::AskUser("是否现在进入游戏？", "Zerulan更新程序", app::MB_YESNO);
    if (answer == app::IDYES) {
      window.OnStartButton();
    } else {
      window.CloseLauncher();
    }
  }
  view.Finish();
  return window.LastRunFailed() ? 1 : 0;
}

}  // namespace ui
