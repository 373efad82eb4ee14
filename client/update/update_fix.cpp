/*
 * Runs a one-time fix script. After fixing fix.ini, it checks the target version and fix version
 * it names against update.ini, loads zlmain.dll from the client directory, fetches the script at
 * the configured Url and hands it to ExecuteScript. Only a return of 0 records the fix version, so
 * a script that failed is tried again on a later run.
 */
#include "update/update_fix.h"

#include <climits>
#include <string>

#include "core/log.h"
#include "core/settings.h"
#include "http/curl_fetch.h"
#include "os/shared_library.h"
#include "update/server_files.h"

namespace update {

namespace {

constexpr long kScriptTimeoutSeconds = 3;

}  // namespace

void RunUpdateFix() {
  if (!FetchFixFile()) return;
  // Versions are compared as text, exactly.
  const std::string target = app::ReadSetting("fix.ini", "UpdateFix", "Version", "");
  const std::string fixVersion = app::ReadSetting("fix.ini", "UpdateFix", "FixVersion", "");
  // Both fix.ini values must be present; an empty one means no fix is due.
  if (target.empty() || fixVersion.empty()) return;
  // The fix is due only when the client's version equals the target and the recorded fix version
  // differs. For example, Version 3.1.0 with target 3.1.0, recorded 2 and fix 3 runs it.
  if (app::ReadSetting("update.ini", "Version", "3.0.0") != target) return;
  if (app::ReadSetting("update.ini", "FixVersion", "0") == fixVersion) return;

  // The client's own library, taken from the client directory only.
  os::SharedLibrary library;
  if (!library.Open(app::ClientFilePath("zlmain.dll"))) {
    app::LogInfo("加载脚本环境失败");
    return;
  }
  const auto execute = reinterpret_cast<ExecuteScriptFunction>(library.Symbol("ExecuteScript"));
  // A missing export ends the hook without a log line.
  if (execute == nullptr) return;

  const std::string url = app::ReadSetting("fix.ini", "UpdateFix", "Url", "");
  std::string script;
  // The script fetch is limited to 3 seconds; an empty Url or a failed fetch ends the hook.
  if (url.empty() || !http::FetchUrlToString(url, kScriptTimeoutSeconds, script)) return;
  // The length is passed as an int, so a script longer than INT_MAX bytes is not run.
  if (script.size() > static_cast<std::size_t>(INT_MAX)) return;
  if (execute(script.data(), static_cast<int>(script.size())) == 0)
    app::WriteSetting("update.ini", "Setting", "FixVersion", fixVersion);
}

}  // namespace update
