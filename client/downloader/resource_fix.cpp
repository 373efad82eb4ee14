/*
 * Decides, for the installed version and then the installed sub-version, whether the fix tool
 * should run, and runs it. CheckResourceFix compares the pass's fix.ini section with update.ini's
 * version and its recorded marker. RunFixTool starts the tool with the pass number and either
 * waits for its exit code or gives it a short grace time and detaches it. RunResourceFix runs pass
 * 0 before pass 1 and stops at the first failure.
 */
#include "downloader/resource_fix.h"

#include <cstring>
#include <optional>
#include <string>

#include "core/log.h"
#include "core/settings.h"
#include "core/startup_state.h"
#include "os/paths.h"
#include "os/process.h"

namespace downloader {

namespace {

constexpr const char* kFixTool = "bin/rizurereride.exe";
constexpr const char* kFixToolSwitch = "___kir___ermq__afjbb__xer__";
// An unsynchronised tool gets this long before the update goes on without it.
constexpr int kUnwaitedToolMs = 3000;

enum class FixCheck { kNothingToDo, kRunTool, kFailed };

struct FixDecision {
  FixCheck check = FixCheck::kNothingToDo;
  bool wait = false;
};

FixDecision CheckResourceFix(int pass) {
  std::string installed = app::ReadSetting("update.ini", "Version", "3.0.0");
  std::string section = "ResFix";
  std::string markerKey = "ResFix";
  if (pass == 1) {
    const std::string sub = app::ReadSetting("update.ini", "SubVersion", "0");
    installed.append(".").append(sub);
    section.append(sub);
    markerKey.append("Sub");
  }

  FixDecision decision;
  const std::string fixVersion = app::ReadSetting("fix.ini", section, "version", "");
  if (fixVersion.empty() || fixVersion != installed) return decision;
  const std::string md5 = app::ReadSetting("fix.ini", section, "md5", "");
  // An md5 already recorded under the marker key means this pass has run.
  if (app::ReadSetting("update.ini", markerKey, "0") == md5) return decision;

  decision.wait = app::ReadSetting("fix.ini", section, "sync", "0") != "0";
  // The name comes from a downloaded file: it must not reach outside the folder.
  const std::optional<std::string> marker = os::ConfinePath(app::ClientFilePath("temppatch"), md5);
  if (!marker) {
    app::LogError("资源修复标记名不在temppatch内: %s", md5.c_str());
    decision.check = FixCheck::kFailed;
    return decision;
  }
  // The md5 is recorded only when the marker file exists; without it the tool still runs,
  // unrecorded. A failed write skips the tool.
  if (os::IsRegularFile(*marker) && !app::WriteSetting("update.ini", "Setting", markerKey, md5)) {
    app::LogError("无法写入update.ini %s", markerKey.c_str());
    return decision;
  }
  decision.check = FixCheck::kRunTool;
  return decision;
}

bool RunFixTool(int pass, bool wait) {
  os::Process::Options options;
  options.applicationName = app::ClientFilePath(kFixTool);
  options.commandLine.assign(kFixTool).append(" ").append(kFixToolSwitch).append(" ");
  options.commandLine.append(std::to_string(pass));
  options.currentDirectory = app::clientDir;
  int error = 0;
  std::optional<os::Process> tool = os::Process::Start(options, &error);
  if (!tool) {
    app::LogError("启动%s失败: %s", kFixTool, std::strerror(error));
    return false;
  }
  if (!wait) {
    // The result is ignored: this only delays the update.
    tool->Wait(kUnwaitedToolMs);
    tool->Detach();  // still running: reaped in the background when it ends
    return true;
  }
  // A code that cannot be known is no proof that the fix worked.
  const std::optional<int> code = tool->Wait(-1) ? tool->ExitCode() : std::nullopt;
  // An unknown code (nullopt) compares unequal to 0, so it fails the pass.
  if (code != 0) {
    app::LogError("%s %d 返回 %d", kFixTool, pass, code.value_or(-1));
    return false;
  }
  return true;
}

}  // namespace

bool RunResourceFix() {
  for (int pass = 0; pass <= 1; ++pass) {
    const FixDecision decision = CheckResourceFix(pass);
    if (decision.check == FixCheck::kFailed) return false;
    if (decision.check == FixCheck::kRunTool && !RunFixTool(pass, decision.wait)) return false;
  }
  return true;
}

}  // namespace downloader
