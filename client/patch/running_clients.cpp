/*
 * Waits for client programs to exit before their files are rewritten. Paths are compared after
 * folding case and separators. This process and the program at bin/zp.exe under the client
 * directory are left out. ClientIsRunning polls a fixed number of times before asking the user in
 * a Retry/Cancel loop.
 */
#include "patch/running_clients.h"

#include <cctype>
#include <filesystem>

#include "core/client_directory.h"
#include "core/log.h"
#include "core/startup_state.h"
#include "core/user_prompt.h"
#include "os/process.h"
#include "patch/patch_ui.h"

namespace patch {
namespace {

// With the default 1000 ms poll delay, this is about ten seconds of silent waiting.
constexpr int kWaitsBeforeAsking = 10;

std::string Folded(const std::string& path) {
  std::string folded(path);
  for (auto& c : folded) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '\\') c = '/';
  }
  return folded;
}

}  // namespace

bool IsPathUnder(const std::string& path, const std::string& directory) {
  std::string dir = Folded(directory);
  // The trailing slash keeps "c:/game" from matching "c:/gamex/a.exe". A directory already ending
  // in "//" loses one slash.
  if (dir.empty() || dir.back() != '/') dir += '/';
  if (dir.size() >= 2 && dir[dir.size() - 2] == '/') dir.pop_back();
  return Folded(path).starts_with(dir);
}

bool FindClientProcesses(const std::string& directory, std::vector<std::string>& names,
                         const std::string& excluded) {
  names.clear();
  const int self = os::CurrentProcessId();
  const std::string excludedFolded = Folded(excluded);
  for (const auto& process : os::ListProcesses()) {
    // Processes whose program path is unknown cannot be placed, so they are skipped.
    if (process.pid == self || process.executablePath.empty()) continue;
    if (Folded(process.executablePath) == excludedFolded) continue;
    if (IsPathUnder(process.executablePath, directory)) {
      app::LogError("%s %s", process.executablePath.c_str(), excluded.c_str());
      names.push_back(process.name);
    }
  }
  return !names.empty();
}

bool ClientIsRunning() {
  // The process list names programs by their real paths, so the client directory is compared
  // with its symbolic links resolved.
  std::error_code ec;
  std::string directory = std::filesystem::weakly_canonical(app::clientDir, ec).string();
  if (ec || directory.empty()) directory = app::clientDir;
  const std::string excluded = app::NormalizeDirectory(directory + "/bin/zp.exe", false);
  std::vector<std::string> names;
  if (!FindClientProcesses(directory, names, excluded)) return false;
  for (int i = 0; i < kWaitsBeforeAsking; ++i) {
    SetStatusText("等待客户端程序退出......");
    Sleep(Delays().clientPoll);
    if (!FindClientProcesses(directory, names, excluded)) return false;
  }
  for (;;) {
    std::string text =
        "发现运行的客户端有程序正在运行，请关闭以下程序后再点击“重试”按钮完成更新操作：\n";
    for (const auto& name : names)
      text += "\n" + name;
    // Each Retry rebuilds the names from a fresh search, so the next question lists only programs
    // still running.
    if (app::AskUser(text, "错误", app::MB_RETRYCANCEL) == app::IDCANCEL) {
      app::LogError("客户端有程序正在运行");
      return true;
    }
    if (!FindClientProcesses(directory, names, excluded)) return false;
  }
}

}  // namespace patch
