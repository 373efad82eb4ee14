#include "downloader/downloader_control.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <thread>

#include "base/interactive/network_interactive.h"
#include "core/client_directory.h"
#include "core/log.h"
#include "core/startup_state.h"
#include "core/user_prompt.h"
#include "downloader/cancel.h"
#include "downloader/download_view.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/process.h"
#include "patch/backup_restore.h"

extern "C" const char zp_embedded_downloader_begin[];
extern "C" const char zp_embedded_downloader_end[];

namespace downloader {

namespace {

// The one job at a time, as the worker thread runs it.
struct Job {
  DownloaderOptions options;
  DownloaderStatus status;  // the master copy, refreshed by every poll
  bool fileNameWanted = false;
  DownloaderValueMap values;
  std::unique_ptr<base::NetworkInteractive> channel;
  std::optional<os::Process> process;
  SpeedHistory speeds;
  bool firstExtraction = true;
};

Job& TheJob() {
  static Job job;
  return job;
}

void ShowStartFailure(int code) {
  app::AskUser(app::Format("启动下载器内核进程失败, 错误码: %d", code), "错误",
               app::MB_OK | app::MB_ICONERROR);
}

// After "quit" the downloader gets this long to end by itself before it is killed.
constexpr auto kQuitGrace = std::chrono::milliseconds(3000);

// Ends the child without waiting for its own pace: "quit" first, then, if it is still there
// after the grace time, a kill. A downloader left running would go on writing into a folder
// the next job uses.
void StopDownloader(std::chrono::milliseconds grace) {
  Job& job = TheJob();
  if (!job.process || !job.process->Running()) return;
  // A child that cannot be told is not waited for.
  if (!SendDownloaderCommand("quit")) grace = std::chrono::milliseconds(0);
  if (!job.process->Wait(static_cast<int>(grace.count()))) job.process->Kill();
}

void HandleStatus(const DownloaderStatus& status, PollFlags& flags) {
  const PollResult result = DescribePoll(status, TheJob().speeds, flags);
  if (result.overallPercent) SetOverallProgress(*result.overallPercent);
  if (result.downloading) {
    UpdateProgressSnapshot([&](ProgressSnapshot& s) {
      s.status = "downloading";
      s.estimated_time = static_cast<std::int32_t>(result.remaining.seconds);
      s.speed = static_cast<std::int32_t>(result.averageSpeed * 1024);
      s.total_size = static_cast<std::int32_t>(static_cast<std::uint32_t>(status.totalBytes));
      s.remain_size = static_cast<std::int32_t>(static_cast<std::uint32_t>(status.remainingBytes));
    });
  }
  if (result.sendQuit) SendDownloaderCommand("quit");
  CurrentDownloadView().SetStatusText(result.message);
  if (result.sizeLabel) CurrentDownloadView().SetSizeLabel(*result.sizeLabel);
}

}  // namespace

std::string_view EmbeddedDownloader() {
  return {zp_embedded_downloader_begin,
          static_cast<std::size_t>(zp_embedded_downloader_end - zp_embedded_downloader_begin)};
}

bool ExtractDownloader(std::string& path) {
  Job& job = TheJob();
  path = app::clientDir + "bin/" + "zl_downloader" + ".exe";
  if (!job.firstExtraction && os::IsRegularFile(path)) return true;
  // The launcher usually runs from bin, but a client started another way may not have it yet.
  ::mkdir((app::clientDir + "bin").c_str(), 0777);
  // Replaced atomically: a downloader still running from the old file keeps its own copy.
  const bool written =
      os::ReplaceFileContents(path, EmbeddedDownloader()) && chmod(path.c_str(), 0755) == 0;
  job.firstExtraction = false;
  return written;
}

void StartDownloader(const std::string& executable, const DownloaderOptions& options) {
  Job& job = TheJob();
  job.options = options;
  job.status = DownloaderStatus{};
  job.fileNameWanted = true;
  std::string arguments;
  // Without a job (a URL without "/") the downloader starts with the port alone, finds no
  // torrent and reports that.
  if (!BuildDownloaderArguments(job.options, arguments)) arguments.clear();
  // Quoted, so that a client folder with a blank still names the program as a whole.
  std::string commandLine = os::QuoteWindowsArgument(executable) + " " + arguments;
  job.process.reset();
  job.values.clear();
  job.channel = std::make_unique<base::NetworkInteractive>(0);
  if (!job.channel->Open()) {
    ShowStartFailure(errno);
    return;
  }
  commandLine += " -InteractivePort " + std::to_string(job.channel->Port());
  os::Process::Options start;
  start.applicationName = executable;
  start.commandLine = commandLine;
  // Only this child learns the token, and not from its command line, which any local program
  // can read: the channel takes no other connection for the downloader.
  start.environment = {{base::kChannelTokenVariable, job.channel->Token()}};
  int error = 0;
  auto process = os::Process::Start(start, &error);
  if (!process) {
    ShowStartFailure(error);
    return;
  }
  job.process = std::move(*process);
}

bool IsDownloaderRunning() {
  Job& job = TheJob();
  return job.process && job.process->Running();
}

bool SendDownloaderCommand(const std::string& command) {
  Job& job = TheJob();
  return job.channel && job.channel->Write(command + "\n");
}

bool QueryDownloaderValue(const std::string& name) {
  return SendDownloaderCommand("get " + name);
}

void PollDownloaderStatus(DownloaderStatus& status) {
  Job& job = TheJob();
  SendDownloaderCommand("stat");
  QueryDownloaderValue("tb");
  if (job.fileNameWanted) QueryDownloaderValue("qf 0");
  std::string line;
  while (job.channel && job.channel->ReadLine(line))
    StoreReportLine(job.values, line);
  RefreshStatus(job.values, job.options.targetDirectory, os::FreeDiskBytes, job.status,
                job.fileNameWanted);
  status = job.status;
}

bool RunP2PDownload(const std::string& descriptionUrl, const std::string& targetDirectory) {
  if (CancelRequested()) return true;
  Job& job = TheJob();
  job.speeds.Clear();
  // The downloader's own state folder: every job starts without resume data.
  patch::RemoveDirectoryTree(
      app::NormalizeDirectory(targetDirectory + "\\P2PUpdater_Info\\", true));

  std::string executable;
  bool extracted = false;
  for (int remaining = 5; remaining > 0;) {
    if (ExtractDownloader(executable)) {
      extracted = true;
      break;
    }
    --remaining;
    if (SleepUnlessCancelled(std::chrono::milliseconds(1000)) == base::Outcome::kCancelled)
      return true;
    app::LogInfo("下载器启动失败，重新尝试。剩余尝试次数:%d次", remaining);
  }
  if (!extracted) {
    app::LogError("下载器启动失败!");
    CurrentDownloadView().SetStatusText("下载器启动失败，请重新启动客户端。");
    return true;
  }

  DownloaderOptions options;
  options.descriptionUrl = descriptionUrl;
  options.targetDirectory = targetDirectory;
  options.HttpThread = 4;
  StartDownloader(executable, options);
  app::LogInfo("下载器启动成功，开始下载patch");

  CurrentDownloadView().SetSizeLabel("未知大小");
  PollFlags flags;
  int waits = 0;
  DownloaderStatus status;
  bool cancelled = false;
  while (IsDownloaderRunning()) {
    if (SleepUnlessCancelled(std::chrono::milliseconds(1000)) == base::Outcome::kCancelled) {
      app::LogInfo("下载已取消");
      StopDownloader(kQuitGrace);
      cancelled = true;
      break;
    }
    PollDownloaderStatus(status);
    if (flags.quitSent) {
      if (++waits > 30) {
        app::LogError("等待下载器结束超时");
        job.process->Kill();  // "quit" went out long ago
        break;
      }
    } else {
      HandleStatus(status, flags);
      if (!flags.quitSent && job.channel && job.channel->Broken()) {
        // Nothing more can be asked or told: the job cannot end well.
        app::LogError("与下载器的连接已断开");
        StopDownloader(kQuitGrace);
        flags.failed = true;
        break;
      }
    }
  }
  if (job.channel) job.channel->Close();
  job.channel.reset();
  return cancelled || status.state < 15 || flags.failed;
}

}  // namespace downloader
