/*
 * Runs the launcher's update pass on a worker thread. It fetches the server list, notice and fix,
 * then installs optional expansions, downloads and applies patches, and installs mandatory
 * expansions; each step takes the shared update lock only when it has work. DownloadPhase fills
 * the program-wide plan returned by UpdatePlan and ApplyPhase reads it, so ApplyPhase follows a
 * DownloadPhase that did not fail. Cancels are checked between files and archives and become the
 * kCancelled outcome. CountUpdateBytes runs the same preliminary fetches and only sums sizes.
 */
#include "update/update_run.h"
#include "base/outcome.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/utf8_cut.h"
#include "core/constants.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/startup_state.h"
#include "core/user_prompt.h"
#include "downloader/cancel.h"
#include "downloader/download_view.h"
#include "downloader/downloader_control.h"
#include "downloader/resource_fix.h"
#include "http/comm_http.h"
#include "http/http_response.h"
#include "os/paths.h"
#include "patch/apply_patch.h"
#include "patch/backup_restore.h"
#include "patch/patch_ui.h"
#include "patch/running_clients.h"
#include "update/packs.h"
#include "update/server_files.h"
#include "update/update_check.h"
#include "update/update_fix.h"

namespace update {

namespace {

using app::LogInfo;

downloader::DownloadView& View() {
  return downloader::CurrentDownloadView();
}

void SetStatus(const std::string& text) {
  View().SetStatusText(text);
}

// The name a location ends in; empty when it has no "/" or ends in one.
std::string LocationName(const std::string& location) {
  const std::size_t slash = location.rfind('/');
  if (slash == std::string::npos) return {};
  return location.substr(slash + 1);
}

// The overall bar after `done` of `count` plan entries.
void ShowPlanProgress(std::size_t done, std::size_t count) {
  // The percentage of entries done. For example, 2 of 3 gives 66.67, shown as 66 on the bar.
  // Callers pass count only from a non-empty loop or with a sub-version entry found, so it is
  // never 0 here.
  const double percent = static_cast<double>(done) / static_cast<double>(count) * 100.0;
  View().SetProgressBar(std::clamp(static_cast<int>(percent), 0, 100));
  downloader::UpdateProgressSnapshot(
      [&](downloader::ProgressSnapshot& s) { s.progress = static_cast<std::int32_t>(percent); });
}

bool SubVersionInstalled() {
  const int sub = app::ReadSubVersion();
  // Both 0 and -1 read as no sub-version installed.
  return sub != 0 && sub != -1;
}

// Expansions are looked at only while SubVersion reads exactly "0" (not merely as the number 0).
bool NoSubVersionSetting() {
  return app::ReadSetting("update.ini", "Setting", "SubVersion", "0") == "0";
}

bool SubVersionAsked() {
  const int asked = app::launchParameters.requestedSubVersion;
  // The launch parameter follows the same rule: 0 and -1 mean no sub-version was asked for.
  return asked != 0 && asked != -1;
}

bool PlatformDriven() {
  // A non-zero port marks a platform-started run; then the failure box after a cancelled backup or
  // restore is not shown.
  return app::launchParameters.platformPort != 0;
}

// The first attempt reads "UpdateURL", the others "UpdateURL2" to "UpdateURL4".
std::string ListUrlKey(int attempt) {
  std::string key = "UpdateURL";
  if (attempt > 0) key += std::to_string(attempt + 1);
  return key;
}

// Fetches the patch list; on failure after the four addresses shows the failure box.
bool FetchPatchList(std::string& text) {
  // Every key falls back to the same default URL, so with no settings the default address is tried
  // four times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::string url =
        app::ReadSetting("update.ini", "Setting", ListUrlKey(attempt), app::kDefaultUpdateListUrl);
    std::string host;
    std::string path;
    // The port is preset to 80 before SplitHttpUrl fills the parts.
    int port = 80;
    http::SplitHttpUrl(url, host, path, port);
    NetModel::CommHttp request(host, std::to_string(port), timeval{25, 0}, timeval{86, 0});
    request.request = "GET " + path + " HTTP/1.1\r\nHost: " + host +
                      "\r\nAccept-Encoding: gzip\r\nConnection: Close\r\n\r\n";
    // The response body is taken only from a successful transfer; otherwise the next address is
    // tried.
    if (NetModel::RunTransfer(request)) {
      text = request.Body();
      return true;
    }
    // Only the last failure is shown and logged. The message is cut to 255 by CutUtf8InPlace
    // first.
    if (attempt == 3) {
      std::string message = "获取更新列表失败，" + request.ErrorText();
      base::CutUtf8InPlace(message, 255);
      app::ShowUpdateFailure(message, 11);
      app::LogError("%s", message.c_str());
    }
  }
  return false;
}

// The seed location of a patch: its location re-rooted below btUrl + "/zuzod/", then ".data".
std::string SeedUrl(const std::string& location, const std::string& btUrl) {
  std::string url;
  // The prefix test is a plain string match. An empty btUrl, or a location that does not start
  // with it, only gains ".data".
  if (!btUrl.empty() && location.compare(0, btUrl.size(), btUrl) == 0) {
    url = btUrl + "/zuzod/" + location.substr(btUrl.size());
  } else {
    url = location;
  }
  url += ".data";
  return url;
}

bool UpdateNeeded() {
  const int asked = app::launchParameters.requestedSubVersion;
  // An update is needed when a sub-version other than the installed one is asked for. With -1
  // (none asked), HasNewerVersion decides.
  return (asked != -1 && asked != app::installedSubVersion) || HasNewerVersion();
}

using base::Outcome;

// Takes the update lock unless this run holds it already.
Outcome TakeLock(WorkerWindow& window, bool& locked) {
  // Once taken, the lock is kept for the remaining steps and released once at the end of
  // UpdateThread. A refused acquire is reported as kCancelled.
  if (!locked) locked = AcquireUpdateLock(window) == Outcome::kOk;
  return locked ? Outcome::kOk : Outcome::kCancelled;
}

// A failure after a cancel counts as the cancel: the step ended because it was asked to.
Outcome Failed() {
  return downloader::CancelRequested() ? Outcome::kCancelled : Outcome::kFailed;
}

// Steps of the run that may take the lock.
Outcome InstallOptionalExpansions(WorkerWindow& window, bool& locked) {
  if (!NoSubVersionSetting()) return Outcome::kOk;
  for (const int set : {app::kClassicResources, app::kVmResources}) {
    // Only resource sets that this client type includes and that are not yet ready are installed.
    // The lock is taken just before the first one that needs work.
    if ((app::clientType & set) == 0 || OptionalExpansionReady(set)) continue;
    if (TakeLock(window, locked) != Outcome::kOk) return Outcome::kCancelled;
    // InstallOptionalExpansion reports failure as 1; it stops the remaining sets.
    if (InstallOptionalExpansion(set) == 1) return Failed();
  }
  return Outcome::kOk;
}

Outcome UpdatePatches(WorkerWindow& window, bool& locked) {
  // Versions are reread so the check sees what is on disk now.
  app::RefreshCachedVersions();
  if (!UpdateNeeded()) return Outcome::kOk;
  if (TakeLock(window, locked) != Outcome::kOk) return Outcome::kCancelled;
  // Another launcher may have updated the client while this one waited for the lock.
  app::RefreshCachedVersions();
  if (!UpdateNeeded()) return Outcome::kOk;
  const int result = DownloadPhase();
  if (result == kDownloadFailed) return Failed();
  // kNothingToDownload skips ApplyPhase. Otherwise the plan is applied, and a true result from
  // ApplyPhase counts as a failure.
  if (result != kNothingToDownload && ApplyPhase()) return Failed();
  return Outcome::kOk;
}

Outcome InstallMandatoryExpansions(WorkerWindow& window, bool& locked) {
  if (PendingExpansions().empty()) return Outcome::kOk;
  if (TakeLock(window, locked) != Outcome::kOk) return Outcome::kCancelled;
  // PendingExpansions is called again once the lock is held, so the loop works from the list as it
  // is then.
  for (const int set : PendingExpansions()) {
    if (downloader::CancelRequested()) return Outcome::kCancelled;
    if (InstallExpansion(set)) return Failed();
  }
  return Outcome::kOk;
}

}  // namespace

std::vector<PatchEntry>& UpdatePlan() {
  // The plan lives for the whole program: DownloadPhase replaces it and ApplyPhase reads it.
  static std::vector<PatchEntry> plan;
  return plan;
}

int DownloadPhase() {
  // Patching is refused while a client is running.
  if (patch::ClientIsRunning()) {
    SetStatus("有客户端正在运行，更新发生错误");
    return kDownloadFailed;
  }
  SetStatus("正在检查当前版本号...");
  const app::PackedVersion installed = app::EffectiveVersion(
      app::installedVersion, app::classicResVersion, app::vmResVersion, app::clientType);
  // 0 means no version could be derived from the installed and resource versions.
  if (installed == 0) {
    SetStatus("检查当前版本号错误");
    return kDownloadFailed;
  }

  SetStatus("正在获取更新列表...");
  std::string listText;
  if (!FetchPatchList(listText)) return kDownloadFailed;
  PatchListInfo list = ParsePatchList(listText, installed);

  std::vector<PatchEntry> entries = std::move(list.patches);
  const int asked = app::launchParameters.requestedSubVersion;
  // A requested sub-version adds one more entry. It is copied from the last patch, or from the
  // newest record when no patch is newer. Its sub-version is set and the number is appended to the
  // location, so asking 2 with .../p.zip gives .../p.zip.2.
  if (SubVersionAsked()) {
    const PatchEntry* source = !entries.empty()    ? &entries.back()
                               : list.newestRecord ? &*list.newestRecord
                                                   : nullptr;
    if (source != nullptr) {
      PatchEntry sub = *source;
      sub.subVersion = asked;
      sub.location += "." + std::to_string(asked);
      entries.push_back(sub);
    }
  }

  std::vector<PatchEntry>& plan = UpdatePlan();
  // With nothing to fetch, the plan is emptied. A non-zero request, including -1, returns
  // kNothingToDownload, which skips ApplyPhase. Otherwise kDownloaded lets ApplyPhase still bring
  // the resource versions up to date.
  if (entries.empty()) {
    plan.clear();
    return asked != 0 ? kNothingToDownload : kDownloaded;
  }
  plan = std::move(entries);
  View().SetProgressBar(0);
  const int count = static_cast<int>(plan.size());
  // The position is reset to file 0 of count before the first download.
  downloader::SetDownloadPosition(count, 0);

  for (int k = 0; k < count; ++k) {
    if (downloader::CancelRequested()) return kDownloadFailed;
    const PatchEntry& entry = plan[static_cast<std::size_t>(k)];
    os::CreateDirectories(app::downloadDir);
    const std::string target = app::downloadDir + "/";
    const std::string name = LocationName(entry.location);
    // A location without a file name fails the whole phase.
    if (name.empty()) return kDownloadFailed;

    SetStatus("开始下载 " + name);
    downloader::ShowCurrentFile(name);
    LogInfo("-----------------------------------------");
    LogInfo("Patch %s 开始下载", name.c_str());

    downloader::SetDownloadPosition(count, k);
    // A non-zero return from RunP2PDownload fails the phase at that file; later files are not
    // tried.
    if (downloader::RunP2PDownload(SeedUrl(entry.location, list.btUrl), target)) {
      return kDownloadFailed;
    }
  }
  return kDownloaded;
}

bool ApplyPhase() {
  // ApplyPhase returns true on failure or cancel and false on success.
  if (downloader::CancelRequested()) return true;
  downloader::UpdateProgressSnapshot([](downloader::ProgressSnapshot& s) {
    s.status = "applying";
    s.progress = 0;
  });

  if (SubVersionInstalled()) {
    SetStatus("正在恢复备份文件...");
    // The restore is retried for as long as the user answers retry. Cancelling fails the phase
    // before any archive is applied.
    while (!patch::RestoreBackup()) {
      const int answer = app::AskUser("恢复备份文件失败,请您先关闭正在运行的客户端，再重试。",
                                      "错误", app::MB_RETRYCANCEL);
      if (answer == app::IDCANCEL) {
        if (!PlatformDriven()) app::ShowUpdateFailure("恢复备份文件失败", 21);
        return true;
      }
    }
  }

  const std::vector<PatchEntry>& plan = UpdatePlan();
  const std::size_t count = plan.size();
  View().SetProgressBar(0);

  const PatchEntry* subEntry = nullptr;
  std::size_t subPosition = 0;
  std::size_t applied = 0;
  bool cancelled = false;
  // x counts from 1, so ShowPlanProgress(x, count) reports finished archives; for example, the 2nd
  // of 4 sets the bar to 50.
  for (std::size_t x = 1; x <= count; ++x) {
    // A cancel stops the plan only here, between archives: an archive is never left half applied,
    // and the client stays at the version of the last archive applied.
    if (downloader::CancelRequested()) {
      cancelled = true;
      break;
    }
    const PatchEntry& entry = plan[x - 1];
    // The first sub-version entry ends the loop and is applied only after the backup below;
    // DownloadPhase appends it last.
    if (entry.subVersion > 0) {
      subEntry = &entry;
      subPosition = x;
      break;
    }
    const std::string name = LocationName(entry.location);
    downloader::ShowCurrentFile(name);
    // A failed archive returns at once, before the version records below are written.
    if (!patch::ApplyPatch(name, entry.version)) return true;
    ++applied;
    ShowPlanProgress(x, count);
  }
  // A cancel before the first archive changes nothing.
  if (cancelled && applied == 0) return true;

  // After a cancel as after the whole plan: what the applied archives changed is recorded.
  if (!plan.empty()) {
    app::WriteSetting("update.ini", "Setting", "FixVersion", "0");
    patch::RemoveDirectoryTree("testpatch");
    if (!SubVersionAsked()) patch::RemoveDirectoryTree("temppatch");
  }

  const app::PackedVersion now = app::ReadVersionFile("update.ini");
  // Each resource set the client has is raised to the version now in update.ini and is never
  // lowered.
  if ((app::clientType & app::kClassicResources) != 0 && app::classicResVersion < now) {
    app::WriteResourceVersion("res.ini", now);
  }
  if ((app::clientType & app::kVmResources) != 0 && app::vmResVersion < now) {
    app::WriteResourceVersion("vmres/res.ini", now);
  }

  // A cancel skips the sub-version step but keeps the records written above.
  if (cancelled) return true;

  if (SubVersionAsked() && subEntry != nullptr) {
    SetStatus("正在备份文件...");
    const patch::SubVersionPatch backup{subEntry->version, subEntry->subVersion};
    // The sub-version archive is applied only after BackupForSubVersion succeeds, with the same
    // retry-or-cancel question as the restore.
    while (!patch::BackupForSubVersion(backup)) {
      const int answer = app::AskUser("创建备份文件失败,请您先关闭正在运行的客户端，再重试。",
                                      "错误", app::MB_RETRYCANCEL);
      if (answer == app::IDCANCEL) {
        // A quit posted from this thread would reach no message loop: the window handles this
        // failure like any other (the retry question).
        if (!PlatformDriven()) app::ShowUpdateFailure("创建备份文件失败", 21);
        return true;
      }
    }
    const std::string name = LocationName(subEntry->location);
    downloader::ShowCurrentFile(name);
    if (!patch::ApplyPatch(name, subEntry->version)) return true;
    // The bar moves to the sub-version entry's position, which is count when DownloadPhase
    // appended it last.
    ShowPlanProgress(subPosition, count);
  }
  return false;
}

int UpdateThread(WorkerWindow& window) {
  // A cancel stops the run it reaches; one left from an earlier run does not stop this one.
  downloader::ClearCancel();
  window.updateFailed = false;
  bool locked = false;
  // Status text from the patch code goes to the same view as this file's own status lines.
  patch::SetStatusHandler([](const std::string& text) { SetStatus(text); });

  SetStatus("获取服务器列表...");
  // Failures of the server list and the notice only warn, and the update goes on.
  if (FetchServerList() == kServerListFailed) {
    app::AskUser("服务器列表获取失败", "警告", app::MB_OK);
  }
  SetStatus("获取游戏公告...");
  if (!FetchNotice()) app::AskUser("游戏公告获取失败", "警告", app::MB_OK);
  SetStatus("获取更新信息...");
  RunUpdateFix();
  SetStatus("正在检查更新...");

  // Each step runs only while the previous one returned kOk, so the first failure or cancel skips
  // the rest.
  Outcome outcome = InstallOptionalExpansions(window, locked);
  if (outcome == Outcome::kOk) outcome = UpdatePatches(window, locked);
  if (outcome == Outcome::kOk) outcome = InstallMandatoryExpansions(window, locked);

  int result = 0;
  if (outcome == Outcome::kOk) {
    // The resource fix and the ready controls run only after every step succeeded.
    downloader::RunResourceFix();
    View().ShowReadyControls();
  } else {
    window.updateFailed = true;
    result = 1;
    if (outcome == Outcome::kCancelled) NoteCancelled();
  }
  // The lock is released whatever the outcome, and only if some step took it.
  if (locked) ReleaseUpdateLock(window);
  // The finish message is posted last, after the lock is free.
  if (window.post) window.post(kUpdateFinished);
  return result;
}

int CountUpdateBytes() {
  // The same preliminary fetches as UpdateThread run with their results ignored, and versions are
  // refreshed before anything is counted.
  FetchServerList();
  FetchNotice();
  RunUpdateFix();
  downloader::RunResourceFix();
  app::RefreshCachedVersions();
  // Expansion bytes count only while SubVersion reads exactly "0". Either part being -1 makes the
  // total -1.
  const int expansion = NoSubVersionSetting() ? ExpansionBytes() : 0;
  const int patches = QueryUpdateSize();
  if (expansion == -1 || patches == -1) return -1;
  return expansion + patches;
}

}  // namespace update
