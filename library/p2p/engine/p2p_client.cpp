/*
 * Runs the download service in two phases. Start launches a preparing thread that gets the torrent
 * (cached or fetched), checks or refetches the seed file and registers the files. Meanwhile
 * Update, on the driver thread, waits for prepared_, joins that thread and starts the HTTP
 * downloader. After that, Update applies new server configurations, pauses the threads while too
 * much data waits to be written, stops them once every byte has arrived and logs stalls. cancel_
 * together with pauseWake_ lets Stop cut the preparing requests and pauses short before the
 * threads are joined.
 */
#include "p2p/engine/p2p_client.h"

#include <cassert>

#include <algorithm>
#include <chrono>
#include <random>

#include "base/md5.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/paths.h"
#include "p2p/config/config_service.h"
#include "p2p/framework/shell_info.h"
#include "p2p/fs/file_system.h"
#include "p2p/log/p2p_log.h"
#include "p2p/net/http_client.h"
#include "p2p/net/http_url.h"
#include "p2p/net/network_service.h"

namespace p2p {
namespace {

// Every mirror is tried once per pass, kPasses passes in all with kPassPauseMs between them; the
// torrent and seed fetches both follow this.
constexpr int kPasses = 3;
constexpr std::uint32_t kPassPauseMs = 1000;
constexpr HttpLimits kTorrentLimits{3000, 30000};
constexpr HttpLimits kSeedLimits{5000, 5000};
// A stall is logged when the downloaded fraction has not grown for this long.
constexpr std::uint64_t kStallMs = 60000;

}  // namespace

P2PClient::P2PClient(ShellInfo& shell) : shell_(shell) {}

// The Stop phase has ended the threads. The other services may be gone by now (the driver
// frees them in registration order), so nothing here may reach them.
P2PClient::~P2PClient() {
  // Stop must have run already; in a build without asserts the join still keeps a joinable
  // std::thread from being destroyed, which would terminate the process.
  assert(!preparer_.joinable());
  if (preparer_.joinable()) preparer_.join();
  if (downloader_) downloader_->Join();
}

void P2PClient::EndPreparing() {
  {
    std::lock_guard<std::mutex> hold(pauseLock_);
    // cancel_ is set under pauseLock_ so a Pause that is checking its predicate cannot miss the
    // notify that follows.
    cancel_ = true;
  }
  pauseWake_.notify_all();
  // The full scan of existing files may be under way; it ends at the next part.
  if (fileSystem_) fileSystem_->CancelRegistration();
  if (preparer_.joinable()) preparer_.join();
}

bool P2PClient::Pause(std::uint32_t ms) {
  std::unique_lock<std::mutex> hold(pauseLock_);
  // True when the whole pause passed; false as soon as cancel_ is set, also when it was already
  // set before the call.
  return !pauseWake_.wait_for(hold, std::chrono::milliseconds(ms),
                              [this] { return cancel_.load(); });
}

std::optional<Torrent> P2PClient::FetchTorrent() {
  const ConfigRecord record = config_->Record();
  const std::string name = record.params.torrent;
  // The cache keeps the torrent name up to its first dot: "game.torrent" gives StateFolder +
  // "game.Torrent"; a name with no dot is kept whole.
  const std::string cached =
      fileSystem_->StateFolder() + name.substr(0, name.find('.')) + ".Torrent";
  // Only kDownload mode reads the cached copy and writes a fetched one back; other modes always
  // fetch. A cached file that fails to parse falls through to the mirrors.
  const bool keep = record.params.mode == DownloadMode::kDownload;
  if (keep) {
    if (const auto bytes = os::ReadWholeFile(cached)) {
      if (auto torrent = ParseTorrent(*bytes)) return torrent;
    }
  }
  const std::vector<std::string> urls = HttpBaseUrls(record);
  if (urls.empty()) {
    LogError("Empty http list");
    return std::nullopt;
  }
  HttpClient client;
  client.SetCancel(&cancel_);
  if (network_) client.SetRateLimiter(&network_->DownloadLimiter());
  for (int pass = 0; pass < kPasses && !cancel_; ++pass) {
    for (const std::string& base : urls) {
      if (cancel_) break;
      LogInfo("Try to get torrent from: %s", base.c_str());
      std::string body;
      // The range {0, nullopt} asks for the whole body; the callback returns true so the transfer
      // goes on.
      const HttpAnswer answer =
          client.Get(JoinUrl(base, name), {0, std::nullopt}, kTorrentLimits,
                     [&](std::string_view bytes) { return (body.append(bytes), true); });
      if (answer.outcome != HttpOutcome::kOk) {
        LogInfo("Get torrent try fail, ErrorCode: %d, \nHeader:\n%s",
                static_cast<int>(answer.outcome), answer.head.c_str());
        LogInfo("Can not get torrent from: %s", base.c_str());
        continue;
      }
      std::string error;
      auto torrent = ParseTorrent(body, &error);
      if (!torrent) {
        LogError("Read torrent error: %s", error.c_str());
        continue;
      }
      if (keep) {
        os::CreateDirectories(fileSystem_->StateFolder());
        // A failed write is only logged; the parsed torrent is still returned.
        if (!os::ReplaceFileContents(cached, body)) LogError("Write torrent file error!");
      }
      return torrent;
    }
    if (pass + 1 < kPasses)
      LogInfo("Try again %dms later, %d retries remaining.", static_cast<int>(kPassPauseMs),
              kPasses - pass - 1);
    // The pause also follows the last pass, and a cancel during it ends the loop.
    if (!Pause(kPassPauseMs)) break;
  }
  return std::nullopt;
}

// True only when the seed file exists and its MD5 in hex equals torrent.seedFile.md5. On a
// mismatch with a resume file present, the resume file is removed and the seed is moved to the
// past path, deleting an earlier past copy first so the no-replace move can succeed.
bool P2PClient::CheckSeed(const Torrent& torrent) {
  const std::string seedPath = fileSystem_->SeedFilePath();
  const std::string resumePath = fileSystem_->DownloadInfoDataFilePath();
  const bool resumeExists = os::ReadWholeFile(resumePath).has_value();
  const auto bytes = os::ReadWholeFile(seedPath);
  if (!bytes) {
    LogInfo("种子文件不存在");
    if (resumeExists) {
      LogInfo("续传信息文件存在, 将其删除.");
      os::DeleteFile(resumePath);
    }
    return false;
  }
  if (base::ToHex(base::Md5Of(*bytes)) == torrent.seedFile.md5) return true;
  LogInfo("种子文件校验不通过");
  if (resumeExists) {
    LogInfo("种子文件已更新, 且存在旧种子文件");
    os::DeleteFile(resumePath);
    os::DeleteFile(fileSystem_->SeedFilePathPast());
    os::MoveFileNoReplace(seedPath, fileSystem_->SeedFilePathPast());
  }
  return false;
}

// Each answer is written to the seed path and read back; the length and the MD5 of what was read
// back are checked. A short write therefore counts like a bad download, and the next mirror is
// tried.
bool P2PClient::FetchSeed(const Torrent& torrent) {
  const ConfigRecord record = config_->Record();
  const std::vector<std::string> urls = HttpBaseUrls(record);
  if (urls.empty()) {
    LogError("Http list is empty");
    return false;
  }
  const std::string seedPath = fileSystem_->SeedFilePath();
  os::CreateDirectories(fileSystem_->StateFolder());
  HttpClient client;
  client.SetCancel(&cancel_);
  if (network_) client.SetRateLimiter(&network_->DownloadLimiter());
  for (int pass = 0; pass < kPasses && !cancel_; ++pass) {
    for (const std::string& base : urls) {
      if (cancel_) break;
      // The seed file is emptied before every attempt; if it cannot be opened, all remaining tries
      // are abandoned.
      if (!os::ReplaceFileContents(seedPath, "")) {
        LogError("Open seed file to write error.");
        return false;
      }
      LogInfo("Try to get seed from: %s", base.c_str());
      const std::string url = JoinUrl(base, torrent.seedFile.name);
      LogInfo("Requesting seed: %s", url.c_str());
      std::string body;
      const HttpAnswer answer =
          client.Get(url, {0, std::nullopt}, kSeedLimits,
                     [&](std::string_view bytes) { return (body.append(bytes), true); });
      if (answer.outcome != HttpOutcome::kOk) {
        LogInfo("Get seed try fail, ErrorCode: %d, \nHeader:\n%s", static_cast<int>(answer.outcome),
                answer.head.c_str());
        LogInfo("Can not get seed from: %s", base.c_str());
        continue;
      }
      const bool written = os::ReplaceFileContents(seedPath, body);
      const auto back = os::ReadWholeFile(seedPath);
      const std::size_t readLength = back ? back->size() : 0;
      if (!written || readLength != body.size() ||
          base::ToHex(base::Md5Of(*back)) != torrent.seedFile.md5) {
        LogInfo("seed file md5 check error, http recv length = %d, file read length = %d",
                static_cast<int>(body.size()), static_cast<int>(readLength));
        continue;
      }
      LogInfo("校验种子文件成功");
      return true;
    }
    if (pass + 1 < kPasses)
      LogInfo("Try again %dms later, %d retries remaining.", static_cast<int>(kPassPauseMs),
              kPasses - pass - 1);
    if (!Pause(kPassPauseMs)) break;
  }
  return false;
}

// Each configured base URL gets weight 1 and each CDN entry its own factor. Clearing cdnChanged
// marks this list as taken in.
void P2PClient::AddConfiguredServers(const ConfigRecord& record) {
  for (const std::string& url : HttpBaseUrls(record))
    servers_.Add(url, 1);
  for (const CdnServer& cdn : record.cdnList) {
    LogInfo("添加cdn url=%s factor=%d", cdn.url.c_str(), cdn.factor);
    servers_.Add(cdn.url, cdn.factor);
  }
  if (record.cdnChanged) config_->Change([](ConfigRecord& r) { r.cdnChanged = false; });
}

void P2PClient::ApplyNewServerConfig() {
  const std::uint64_t generation = config_->ServerConfigGeneration();
  // Comparing generations makes the work happen once per new server configuration. After
  // completion, servers are still added but no threads are started.
  if (generation == configSeen_) return;
  configSeen_ = generation;
  const ConfigRecord record = config_->Record();
  AddConfiguredServers(record);
  if (!finished_) downloader_->SetThreadCount(record.httpDownloadThreadNum);
}

void P2PClient::StartDownload(const Torrent& torrent) {
  // The generation is read before the record, so a configuration landing in between is applied
  // again by the next Update instead of missed; adding servers twice does nothing.
  configSeen_ = config_->ServerConfigGeneration();
  const ConfigRecord record = config_->Record();
  // The torrent's servers go in first, so their factor wins over a configuration entry with the
  // same URL.
  for (const HttpSource& http : torrent.http)
    servers_.Add(http.url, http.factor);
  AddConfiguredServers(record);
  const DownloadCounters counters = fileSystem_->Counters();
  // One random value per process picks the file the HTTP threads start with.
  std::random_device device;
  // With no files the modulo would divide by zero, so index 0 is used instead.
  const auto files = static_cast<std::uint32_t>(fileSystem_->RegisteredSeed()->files.size());
  downloader_ = std::make_unique<HttpDownloader>(
      *fileSystem_, servers_, FileIndex(files == 0 ? 0 : device() % files), network_);
  // If everything was already downloaded, no thread is started; Update then sees completion on its
  // next call.
  if (counters.downloadedBytes < counters.totalBytes) {
    LogInfo("开启Http下载");
    downloader_->SetThreadCount(record.httpDownloadThreadNum);
  } else {
    LogInfo("启动时所有文件均已完成");
  }
  LogInfo("开启P2P下载");
  config_->SetState(P2PState::DOWNLOADING);
  LogInfo("开始下载所需文件");
  started_ = true;
  // The stall clock starts now rather than at zero.
  lastMoveMs_ = os::TickCount();
}

olvan::Result P2PClient::Start() {
  assert(OnDriverThread());
  const olvan::Result deps = StartedAll({"ConfigService", "NetworkService", "FileSystemService"});
  // Any result other than kDone, such as a dependency not yet started, is passed back unchanged.
  if (deps != olvan::Result::kDone) return deps;
  config_ = Find<IConfigService>("ConfigService");
  fileSystem_ = Find<IFileSystemService>("FileSystemService");
  network_ = Find<INetworkService>("NetworkService");
  // The network service may be missing; then nothing is rate-limited or counted.
  if (!config_ || !fileSystem_) return olvan::Result::kFailed;
  // torrent_ is written before prepared_ is set, and Update reads torrent_ only after joining this
  // thread, so the join orders the two.
  preparer_ = std::thread([this] {
    torrent_ = Prepare();
    prepared_ = true;
  });
  return olvan::Result::kDone;
}

std::optional<Torrent> P2PClient::Prepare() {
  config_->SetState(P2PState::GET_SEED_MD5);
  shell_.Info("正在获取种子信息");
  const std::optional<Torrent> torrent = FetchTorrent();
  // A cancel returns without setting a failure state or prompting the shell.
  if (cancel_) return std::nullopt;
  if (!torrent) {
    config_->SetState(P2PState::GET_SEED_MD5_FAIL);
    shell_.Interactive("Error", "DownloadTorrent");
    return std::nullopt;
  }
  LogInfo("获取Torrent成功");
  if (torrent->defaultConfigFile) config_->SetServerConfigPath(*torrent->defaultConfigFile);

  if (!CheckSeed(*torrent)) {
    config_->SetState(P2PState::DOWNLOAD_SEED_FILE);
    const bool fetched = FetchSeed(*torrent);
    if (cancel_) return std::nullopt;
    if (!fetched) {
      config_->SetState(P2PState::DOWNLOAD_SEED_FILE_FAIL);
      shell_.Interactive("Error", "DownloadSeed");
      return std::nullopt;
    }
  }
  // A failed registration gives nullopt. So does generateDownloadInfo mode, which stops after
  // registering, so no download starts.
  if (!fileSystem_->RegisterFiles()) return std::nullopt;
  if (config_->Record().params.generateDownloadInfo) {
    LogInfo("仅生成续传信息");
    return std::nullopt;
  }
  return torrent;
}

void P2PClient::DetectStall() {
  const std::uint64_t now = os::TickCount();
  // At most one check per second of ticks.
  if (now - lastCheckMs_ < 1000) return;
  lastCheckMs_ = now;
  const DownloadCounters c = fileSystem_->Counters();
  // An empty download counts as complete (1.0). lastPct_ starts at -1, so the first check always
  // counts as movement.
  const double pct = c.totalBytes == 0 ? 1.0
                                       : static_cast<double>(c.downloadedBytes) /
                                             static_cast<double>(c.totalBytes);
  const auto seconds = static_cast<unsigned>((now - lastMoveMs_) / 1000);
  if (pct < lastPct_) {
    LogInfo("haltdetect decrease pct=%lf time=%u", pct, seconds);
    lastMoveMs_ = now;
  } else if (pct > lastPct_) {
    LogInfo("haltdetect pct=%lf time=%u", pct, seconds);
    lastMoveMs_ = now;
  } else if (now - lastMoveMs_ >= kStallMs && seconds % 60 == 0) {
    LogInfo("haltdetect halt pct=%lf time=%u toolong=%u second", pct, seconds,
            static_cast<unsigned>(kStallMs / 1000));
  }
  lastPct_ = pct;
}

olvan::Result P2PClient::Update() {
  assert(OnDriverThread());
  if (!started_) {
    // After the join, preparer_ is no longer joinable. If preparing gave no torrent, started_
    // stays false and every later Update returns here.
    if (!prepared_ || !preparer_.joinable()) return olvan::Result::kNotYet;
    preparer_.join();
    if (torrent_) StartDownload(*torrent_);
    return olvan::Result::kNotYet;
  }
  ApplyNewServerConfig();
  // The pause is decided again on each Update from the write backlog, so threads resume as soon as
  // pending bytes drop below the limit.
  downloader_->SetPaused(fileSystem_->PendingBytes() >= fileSystem_->MaxPendingBytes());
  const DownloadCounters c = fileSystem_->Counters();
  // finished_ makes completion act only once. StopAll ends threads that are still mid-request.
  if (!finished_ && c.downloadedBytes >= c.totalBytes) {
    finished_ = true;
    LogInfo("P2PClient::OnDownloadFinish");
    downloader_->StopAll();
  }
  if (!finished_) DetectStall();
  return olvan::Result::kNotYet;
}

olvan::Result P2PClient::Stop() {
  assert(OnDriverThread());
  // The preparing thread is ended before the downloader is joined, also when downloading never
  // started.
  EndPreparing();
  if (downloader_) downloader_->Join();
  return olvan::Result::kDone;
}

bool P2PClient::SetQuickLevel(int level) {
  LogInfo("SetQuickLevel: %d", level);
  quickLevel_ = level;
  return true;
}

bool P2PClient::SetPriority(const std::string& fileName, std::uint32_t offset, std::uint32_t length,
                            std::uint32_t level) {
  LogInfo("SetPriority: %s %u %u %u", fileName.c_str(), offset, length, level);
  if (!started_ || !downloader_) {
    LogInfo("downloader does not start.");
    return false;
  }
  // started_ is set only by StartDownload, which runs after registration, so the registered seed
  // is in place.
  const Seed& seed = *fileSystem_->RegisteredSeed();
  const auto file = std::find_if(seed.files.begin(), seed.files.end(),
                                 [&](const SeedEntry& e) { return e.name == fileName; });
  // 64-bit sums: offset + length must not wrap round to look like a range inside the file.
  const std::uint64_t end = std::uint64_t{offset} + length;
  if (file == seed.files.end() || length == 0 || end > file->size || file->parts.empty())
    return false;
  // The part holding the offset, up to the last part starting before the range's end.
  const auto startsAfter = [](std::uint64_t at) {
    return [at](const SeedPart& p) { return p.start > at; };
  };
  // Example: parts start at 0, 100 and 200; offset 150, length 60 gives end 210. The first part
  // starting after 150 is index 2, so the first part is 1. No part starts after 209, so the last
  // part is 2. The - 1 assumes the first part starts at or before offset.
  const auto afterFirst = std::find_if(file->parts.begin(), file->parts.end(), startsAfter(offset));
  const auto afterLast = std::find_if(afterFirst, file->parts.end(), startsAfter(end - 1));
  const PriorityRange range{
      FileIndex(static_cast<std::uint32_t>(file - seed.files.begin())),
      PartIndex(static_cast<std::uint32_t>(afterFirst - file->parts.begin() - 1)),
      PartIndex(static_cast<std::uint32_t>(afterLast - file->parts.begin() - 1))};
  // Threads are woken only when AddPriority reports that the range was added.
  if (fileSystem_->Parts()->AddPriority(range)) downloader_->Wake();
  return true;
}

void P2PClient::SetHttpThreadNum(int count) {
  // Ignored before the download starts or after it finishes; at start the configured count applies
  // instead.
  if (started_ && !finished_ && downloader_) downloader_->SetThreadCount(count);
}

}  // namespace p2p
