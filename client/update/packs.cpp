/*
 * Decides whether an expansion or the resource pack must be fetched, downloads its installer with
 * RunP2PDownload, runs it, and supplies the two pack worker bodies. An expansion's state comes
 * from its update.ini section: an existing check file inside clientDir marks it installed, and
 * ExpShow and ExpType decide whether a missing one is offered and whether it is mandatory.
 * DownloadPack takes the installer's name from the seed URL's last segment, confines it to
 * downloadDir and derives the seed file's URL; RunPackInstaller makes that file runnable, starts
 * it in the client directory and waits for its exit code. Each worker body clears the cancel,
 * takes the update lock, works, releases the lock and posts its end message.
 */
#include "update/packs.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "core/client_directory.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/startup_state.h"
#include "core/user_prompt.h"
#include "downloader/cancel.h"
#include "downloader/download_view.h"
#include "downloader/downloader_control.h"
#include "http/curl_fetch.h"
#include "os/paths.h"
#include "os/process.h"

namespace update {

namespace {

constexpr const char* kResourcePackSection = "JDRes";
constexpr const char* kResourcePackName = "Zerulan经典版资源包";

// The update.ini section of an expansion; nullptr for a set that has none.
const char* ExpansionSection(int set) {
  // Only sets 1 and 2 have a section; any other set reads every setting as its default.
  switch (set) {
    case 1:
      return "JDExp";
    case 2:
      return "WMExp";
    default:
      return nullptr;
  }
}

std::string ExpansionSetting(int set, const char* key, const char* defaultValue) {
  const char* section = ExpansionSection(set);
  if (section == nullptr) return defaultValue;
  return app::ReadSetting("update.ini", section, key, defaultValue);
}

enum class ExpansionState { kNotConfigured, kInstalled, kMissing };

ExpansionState ReadExpansionState(int set) {
  const std::string checkFile = ExpansionSetting(set, "ExpCheckFile", "");
  // No check file means not configured, which ExpansionInstalled counts as installed.
  if (checkFile.empty()) return ExpansionState::kNotConfigured;
  // A check file outside the client directory could never be created by the installer there;
  // such an entry is ignored rather than fetching and running an installer at every start.
  const auto path = os::ConfinePath(app::clientDir, checkFile);
  if (!path) {
    app::LogInfo("资料片检查文件不在客户端目录内, 忽略: %s", checkFile.c_str());
    return ExpansionState::kNotConfigured;
  }
  return os::PathExists(*path) ? ExpansionState::kInstalled : ExpansionState::kMissing;
}

struct PackDescriptor {
  std::string name;
  std::string seedUrl;
};

std::string SeedFileUrl(const std::string& seedUrl, const std::string& fileName) {
  std::string url = seedUrl;
  const std::size_t at = url.find(fileName);
  if (at != std::string::npos) url.insert(at, "/zuzod/");
  url.append(".data");
  return url;
}

// The part of the seed URL after its last "/".
std::string InstallerName(const std::string& seedUrl) {
  const std::size_t slash = seedUrl.rfind('/');
  // A URL ending in a slash yields an empty name, which InstallerPath refuses.
  return slash == std::string::npos ? seedUrl : seedUrl.substr(slash + 1);
}

// The installer's place in downloadDir. The name comes from a URL the servers publish, so it
// must name a file inside downloadDir (a backslash counts as a separator, as it would on Windows).
std::optional<std::string> InstallerPath(const std::string& name) {
  const auto directory = os::ConfinePath(app::downloadDir, "");
  const auto path = os::ConfinePath(app::downloadDir, name);
  // Refuses an empty name, one ConfinePath rejects, and one that resolves to downloadDir itself
  // rather than a file in it.
  if (name.empty() || !path || *path == directory) return std::nullopt;
  return path;
}

// Downloaded files carry no run bit; Windows would run any .exe, so the installer gets one.
bool MakeRunnable(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  const mode_t mode = st.st_mode & 07777;
  // Adds owner execute, and execute for group and others only where they may read: 0644 becomes
  // 0644 | 0100 | 0011 = 0755, and 0600 becomes 0700.
  const mode_t wanted = mode | S_IXUSR | ((mode & (S_IRGRP | S_IROTH)) >> 2);
  // No chmod when the bits already match.
  return wanted == mode || chmod(path.c_str(), wanted) == 0;
}

}  // namespace

bool ExpansionInstalled(int set) {
  return ReadExpansionState(set) != ExpansionState::kMissing;
}

bool ExpansionDue(int set, bool& mandatory) {
  if (ReadExpansionState(set) != ExpansionState::kMissing) return false;
  // With both settings absent, a missing expansion is due and mandatory.
  if (ExpansionSetting(set, "ExpShow", "1") == "0") return false;
  mandatory = ExpansionSetting(set, "ExpType", "1") == "1";
  return true;
}

bool OptionalExpansionReady(int set) {
  bool mandatory = false;
  // Only an optional expansion that is due makes this false; a mandatory one counts as ready here.
  return !ExpansionDue(set, mandatory) || mandatory;
}

int InstallOptionalExpansion(int set) {
  bool mandatory = false;
  if (!ExpansionDue(set, mandatory) || mandatory) return 0;
  std::string installer;
  if (DownloadPack(PackKind::kExpansion, set, installer) != 0) {
    downloader::CurrentDownloadView().SetStatusText("下载资料片失败，请重新启动客户端。");
    return 1;
  }
  // An empty installer path means DownloadPack found the expansion installed and fetched nothing.
  if (installer.empty() || RunPackInstaller(app::clientDir, installer)) return 0;
  downloader::CurrentDownloadView().SetStatusText("解压下载文件失败，请重新启动客户端。");
  return 1;
}

std::vector<int> PendingExpansions() {
  std::vector<int> sets;
  for (const int set : {1, 2}) {
    bool mandatory = false;
    // The set number doubles as a bit of clientType: set 1 tests bit 1, set 2 tests bit 2.
    if ((app::clientType & set) != 0 && ExpansionDue(set, mandatory) && mandatory)
      sets.push_back(set);
  }
  return sets;
}

bool InstallExpansion(int set) {
  downloader::DownloadView& view = downloader::CurrentDownloadView();
  std::string installer;
  if (DownloadPack(PackKind::kExpansion, set, installer) != 0) {
    view.SetStatusText("下载资料片失败。");
    // True means failure here, the reverse of RunPackInstaller.
    return true;
  }
  // An empty path: the expansion was installed meanwhile and nothing was fetched.
  if (installer.empty() || RunPackInstaller(app::clientDir, installer)) {
    view.SetStatusText("资料片更新成功。");
    return false;
  }
  view.SetStatusText("解压下载文件失败。");
  return true;
}

bool OfferExpansion(int set) {
  bool mandatory = false;
  if (!ExpansionDue(set, mandatory)) return false;
  // A mandatory expansion is accepted without asking.
  if (mandatory) return true;
  std::string text = "您还没有安装";
  text.append(ExpansionSetting(set, "ExpCheckName", "资源包"));
  text.append("\n是否现在下载安装？");
  text.append("\n(提醒：在下载安装过程中，您仍然可以进入游戏)");
  return app::AskUser(text, "发现更新", app::MB_YESNO) == app::IDYES;
}

int ExpansionBytes() {
  bool mandatory = false;
  // Only set 1 is sized; 0 when it is not due, is mandatory, or has no mirror URL.
  if (!ExpansionDue(1, mandatory) || mandatory) return 0;
  const std::string mirror = ExpansionSetting(1, "ExpHttpUrl", "");
  return mirror.empty() ? 0 : http::QueryContentLength(mirror);
}

int DownloadPack(PackKind kind, int set, std::string& installerPath) {
  PackDescriptor pack;
  if (kind == PackKind::kExpansion) {
    // Already installed: success with installerPath left as passed, which callers passing it empty
    // read as nothing to run.
    if (ExpansionInstalled(set)) return 0;
    pack.name = ExpansionSetting(set, "ExpCheckName", "资源包");
    pack.seedUrl = ExpansionSetting(set, "ExpUrl", "");
  } else {
    // Only set 1 has a resource pack.
    if (set != 1) {
      app::LogInfo("没有资源包: %d", set);
      return 1;
    }
    pack.name = kResourcePackName;
    pack.seedUrl = app::ReadSetting("update.ini", kResourcePackSection, "ExpUrl", "");
  }

  downloader::DownloadView& view = downloader::CurrentDownloadView();
  const bool expansion = kind == PackKind::kExpansion;
  view.SetStatusText(expansion ? "开始下载资料片" : "开始下载资源包");
  app::LogInfo(expansion ? "开始下载资料片:%s" : "开始下载资源包:%s", pack.name.c_str());
  downloader::ShowCurrentFile(pack.name);

  os::CreateDirectories(app::downloadDir);
  const std::string name = InstallerName(pack.seedUrl);
  const auto path = InstallerPath(name);
  if (!path) {
    app::LogInfo("安装程序文件名无效: %s", pack.seedUrl.c_str());
    return 1;
  }
  // Set before the download, so it is filled even when the download fails; callers check the
  // result first.
  installerPath = *path;
  const std::string seedFileUrl = SeedFileUrl(pack.seedUrl, name);

  view.SetProgressBar(0);
  downloader::SetDownloadPosition(1, 0);
  // A true result from RunP2PDownload becomes 1, which callers treat as failure.
  return downloader::RunP2PDownload(seedFileUrl, app::downloadDir) ? 1 : 0;
}

bool RunPackInstaller(const std::string& directory, const std::string& installerPath) {
  // An empty path is a failure here; the expansion callers test for it before calling.
  if (installerPath.empty()) return false;
  if (!MakeRunnable(installerPath)) {
    app::LogInfo("安装程序无法运行: %s", installerPath.c_str());
    return false;
  }
  os::Process::Options options;
  // Quoted: the client directory, and so the installer's path, may hold blanks.
  options.commandLine = os::QuoteWindowsArgument(installerPath);
  options.currentDirectory = directory;
  int error = 0;
  auto process = os::Process::Start(options, &error);
  if (!process) {
    app::LogInfo("启动安装程序失败: %s, 错误码: %d", installerPath.c_str(), error);
    return false;
  }
  // Waits for the installer to end; a failed wait is a failure.
  if (!process->Wait(-1)) return false;
  const std::optional<int> code = process->ExitCode();
  // A missing exit code compares unequal to 0, so it is logged as -1 and fails.
  if (code != 0) app::LogInfo("安装程序退出码: %d", code.value_or(-1));
  return code == 0;
}

int ExpansionThread(WorkerWindow& window) {
  downloader::ClearCancel();  // a cancel stops the run it reaches, not a later one
  downloader::DownloadView& view = downloader::CurrentDownloadView();
  // Cleared first so LastRunFailed reports this run only.
  window.updateFailed = false;
  view.SetProgressBar(0);
  view.ShowPackDisplay(true);
  const bool locked = AcquireUpdateLock(window) == base::Outcome::kOk;

  int result = 0;
  if (!locked) {  // cancelled while another launcher held the lock
    NoteCancelled();
    result = 1;
    window.updateFailed = true;
  } else if (ExpansionInstalled(1)) {
    view.SetStatusText("资料片更新成功。");
    view.SetProgressBar(100);
  } else if (InstallExpansion(1)) {
    result = 1;
    window.updateFailed = true;
  }

  ReleaseUpdateLock(window);
  view.HidePatchInfo();
  view.ShowPackDisplay(false);
  // Posted last; the main thread joins this thread on receiving it.
  if (window.post) window.post(kExpansionFinished);
  return result;
}

int ResourcePackThread(WorkerWindow& window) {
  downloader::ClearCancel();  // a cancel stops the run it reaches, not a later one
  downloader::DownloadView& view = downloader::CurrentDownloadView();
  window.updateFailed = false;
  view.ShowPackDisplay(true);
  view.ShowUpdatingControls();
  view.SetProgressBar(0);
  const bool locked = AcquireUpdateLock(window) == base::Outcome::kOk;

  bool failed = false;
  if (!locked) {  // cancelled while another launcher held the lock
    NoteCancelled();
    failed = true;
  } else if ((app::DetectClientType(app::clientDir) & app::kClassicResources) != 0) {
    view.SetStatusText("资源包更新成功!");
    view.SetProgressBar(100);
  } else {
    std::string installer;
    if (DownloadPack(PackKind::kResourcePack, 1, installer) != 0) {
      view.SetStatusText("下载资料片失败，请重试。");
      failed = true;
    } else if (RunPackInstaller(app::clientDir, installer)) {
      view.SetStatusText("资源包更新成功!");
    } else {
      view.SetStatusText("解压下载文件失败，请重试。");
      failed = true;
    }
  }
  if (failed) window.updateFailed = true;

  ReleaseUpdateLock(window);
  view.ShowPackDisplay(false);
  view.ShowReadyControls();
  // Posted after the controls are restored, as the thread's last step.
  if (window.post) window.post(kResourcePackFinished);
  return failed ? 1 : 0;
}

}  // namespace update
