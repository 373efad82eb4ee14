/*
 * Runs the download's file side as a service. After Start finds the config service, RegisterFiles
 * reads the seed and confines its paths to the download directory. It then opens and sizes each
 * target file and fills the part table from the saved resume state or from a full MD5 scan.
 * Received parts enter through BufferAndVerify, which applies flow control and claims each part
 * before queueing it to the PartWriter. The writer calls Verify before writing and OnWritten with
 * the outcome, moving parts through verified to complete or back to missing. Update saves the
 * resume state at most once a second after writes complete, and Stop stops the writer and saves
 * once more.
 */
#include "p2p/fs/file_system.h"

#include <cassert>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "base/md5.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/paths.h"
#include "p2p/config/config_service.h"
#include "p2p/framework/shell_info.h"
#include "p2p/log/p2p_log.h"
#include "p2p/torrent/resume_state.h"

namespace p2p {
namespace {

// Receiving waits (up to kFlowWaitMs) while this much part data is queued.
constexpr std::uint64_t kFlowBytes = 8u << 20;
// Together with kFlowBytes, BufferAndVerify waits until less than min(maximum pending, 8 MiB) is
// queued, but no longer than one second, before checking the hard limit.
constexpr std::uint32_t kFlowWaitMs = 1000;

// Gives 0 for a missing file or a failed stat, so an existing empty file also counts as not
// existing.
std::uint64_t ExistingSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

}  // namespace

FileSystem::FileSystem(ShellInfo& shell) : shell_(shell) {}

// Stops the writer even when the driver never reached Stop.
FileSystem::~FileSystem() {
  if (writer_) writer_->Stop();
}

// Without the config service Start answers kFailed, so this service gets no later phase.
olvan::Result FileSystem::Start() {
  config_ = Find<IConfigService>("ConfigService");
  return config_ ? olvan::Result::kDone : olvan::Result::kFailed;
}

// Saves at most once per second, and only while a write has completed since the last save. kNotYet
// keeps the service in Update until a stop request.
olvan::Result FileSystem::Update() {
  assert(OnDriverThread());
  const std::uint64_t now = os::TickCount();
  if (resumeDirty_ && now - lastSaveMs_ >= 1000) {
    lastSaveMs_ = now;
    SaveResumeState();
  }
  return olvan::Result::kNotYet;
}

olvan::Result FileSystem::Stop() {
  assert(OnDriverThread());
  // Everything verified is written before the process ends, and the resume state says so.
  if (writer_) writer_->Stop();
  if (resumeDirty_) SaveResumeState();
  return olvan::Result::kDone;
}

DownloadCounters FileSystem::Counters() const {
  std::lock_guard<std::mutex> hold(counterLock_);
  return counters_;
}

// Gives nullopt before RegisterFiles succeeds, for a negative index, and for an index past the
// seed's files.
std::optional<std::string> FileSystem::FileNameAt(int index) const {
  if (!registered_ || index < 0) return std::nullopt;
  const FileIndex file(static_cast<std::uint32_t>(index));
  if (!seed_.files.Contains(file)) return std::nullopt;
  return seed_.files[file].name;
}

// The result always ends in '/', so a setting "d" gives "d/" and paths are built by plain
// concatenation.
std::string FileSystem::DownloadDir() const {
  if (!config_) return {};
  std::string dir = os::ToSlashes(config_->Record().params.dir);
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string FileSystem::StateFolder() const {
  return DownloadDir() + "P2PUpdater_Info/";
}

// The torrent name is cut at its first '.': "game.v2.torrent" with ".Seed" gives the state folder
// plus "game.Seed".
std::string FileSystem::Path(const char* ending) const {
  if (!config_) return {};
  const std::string torrent = config_->Record().params.torrent;
  return StateFolder() + torrent.substr(0, torrent.find('.')) + ending;
}

std::uint64_t FileSystem::MaxPendingBytes() const {
  return config_ ? config_->Record().maxPendingBytes : 0;
}

bool FileSystem::ReadSeed() {
  LogInfo("Read seed begin");
  std::string error;
  const auto bytes = os::ReadWholeFile(SeedFilePath());
  // A read failure skips parsing; a parse failure leaves ParseSeed's message in error.
  std::optional<Seed> seed = bytes ? ParseSeed(*bytes, &error) : std::nullopt;
  if (!bytes) error = "cannot read " + SeedFilePath();
  // A name from the seed must not reach outside the download directory ("..\..\x", "/etc/x"):
  // the seed comes from a server, and such a file would be created, written or deleted there.
  const std::string dir = DownloadDir();
  auto confine = [&](const std::string& name) -> std::optional<std::string> {
    auto path = os::ConfinePath(dir, os::ToSlashes(name));
    if (!path) LogError("seed file name leaves the download directory, refused: %s", name.c_str());
    return path;
  };
  // paths_ is filled in the seed's file order, one entry per file, and CreateFiles and OnWritten
  // index it by file.
  if (seed) {
    paths_.clear();
    for (const SeedEntry& file : seed->files) {
      auto path = confine(file.name);
      if (!path) {
        seed.reset();
        error = "a file name leaves the download directory";
        break;
      }
      paths_.push_back(*path);
    }
  }
  // Deletions are collected first and carried out only after every name has passed and the seed is
  // kept, so a refused seed deletes nothing.
  std::vector<std::string> deletions;
  if (seed) {
    for (const std::string& name : seed->nonExist) {
      auto path = confine(name);
      if (!path) {
        seed.reset();
        error = "a file name to delete leaves the download directory";
        break;
      }
      deletions.push_back(*path);
    }
  }
  if (!seed) {
    LogError("Read seed error: %s", error.c_str());
    shell_.Interactive("Error", "ReadSeed");
    return false;
  }
  LogInfo("Read seed end");
  seed_ = std::move(*seed);
  LogInfo("删除列表中要求删除的文件共%d个", static_cast<int>(deletions.size()));
  for (const std::string& path : deletions)
    os::DeleteFile(path);
  return true;
}

// Files are opened in seed order. The first failure returns false, and the files opened so far
// stay in files_.
bool FileSystem::CreateFiles() {
  config_->SetState(P2PState::CREATE_FILE);
  files_.clear();
  fresh_.clear();
  std::uint64_t total = 0;
  for (const FileIndex i : seed_.files.Indices()) {
    const std::string& path = paths_[i];
    os::CreateDirectories(std::string(os::DirectoryPart(path)));
    auto file = std::make_unique<DiskFile>();
    int error = 0;
    // Checked before Open, which creates the file, so fresh_ marks files this run created or found
    // empty; VerifyAll skips reading those.
    const bool existed = ExistingSize(path) > 0;
    if (!file->Open(path, error)) {
      LogError("Open file %s error, Error code: %u\n", path.c_str(), static_cast<unsigned>(error));
      // Hold keeps the three error lines together against other threads' output.
      auto hold = shell_.Hold();
      shell_.Interactive("ErrorCode", error);
      shell_.Interactive("ErrorFile", std::string_view(path));
      shell_.Interactive("Error", "OpenFile");
      LogError("Add multiple file error");
      return false;
    }
    // Resize both lengthens and shortens, so every file ends at exactly the seed's size.
    if (file->Size() != seed_.files[i].size) {
      if (!file->Resize(seed_.files[i].size, error)) {
        LogError("SetFileSize error");
        auto hold = shell_.Hold();
        shell_.Interactive("ErrorFile", std::string_view(path));
        shell_.Interactive("Error", "SetFileSize");
        LogError("Add multiple file error");
        return false;
      }
      LogInfo("File %s, size cut down to %llu", path.c_str(),
              static_cast<unsigned long long>(seed_.files[i].size));
    }
    total += seed_.files[i].size;
    files_.push_back(std::move(file));
    fresh_.push_back(!existed);
  }
  std::lock_guard<std::mutex> hold(counterLock_);
  counters_.totalBytes = total;
  return true;
}

// Hashes each part of every file this run did not create, and marks matching parts complete,
// counting them as both complete and downloaded. Returns false only when cancel_ is set.
bool FileSystem::VerifyAll() {
  std::uint64_t all = 0;
  for (const SeedEntry& file : seed_.files)
    all += file.size;
  std::uint64_t done = 0;
  int reported = -1;
  // Reports only rising percentages, plus 100 at the end even when rounding stopped short.
  // Example: with all = 300, once 100 bytes are done, 100*100/300 = 33 is reported once. An empty
  // seed reports 100.
  auto progress = [&](bool last) {
    const int percent = all == 0 ? 100 : static_cast<int>(done * 100 / all);
    if (percent > reported || (last && reported < 100)) {
      reported = last ? 100 : percent;
      shell_.Interactive("VerifyPercentage", reported);
    }
  };
  std::string buffer;
  for (const FileIndex i : seed_.files.Indices()) {
    const SeedEntry& entry = seed_.files[i];
    shell_.Interactive("VerifyFilename", std::string_view(entry.name));
    for (const PartIndex p : entry.parts.Indices()) {
      if (cancel_) return false;
      const SeedPart& part = entry.parts[p];
      // A file this run created holds only zeros: reading it back tells nothing. (A part that
      // is all zeros is then fetched although it would match; that costs only its download.)
      if (fresh_[i]) {
        done += part.length;
        progress(false);
        continue;
      }
      buffer.resize(static_cast<std::size_t>(part.length));
      // A failed read or a hash mismatch leaves the part missing, to be downloaded.
      if (files_[i]->ReadAt(part.start, buffer.data(), buffer.size()) &&
          base::ToHex(base::Md5Of(buffer)) == part.md5) {
        table_->Set(i, p, PartState::kComplete);
        std::lock_guard<std::mutex> hold(counterLock_);
        counters_.completeBytes += part.length;
        counters_.downloadedBytes += part.length;
      }
      done += part.length;
      progress(false);
    }
  }
  progress(true);
  return true;
}

// Returns nullopt when no usable resume state exists: unreadable, unparsable, a wrong file count,
// or a file id or part id not in the seed. The caller then scans instead. Returns false when
// CreateFiles failed and true once restored. Everything is checked before any file is touched.
std::optional<bool> FileSystem::RestoreResume() {
  const auto bytes = os::ReadWholeFile(DownloadInfoDataFilePath());
  const auto state = bytes ? ParseResumeState(*bytes) : std::nullopt;
  if (!state || state->files.size() != seed_.files.size()) return std::nullopt;
  // The resume state lists files in the seed's order and names parts by their ids.
  IndexVector<std::vector<PartIndex>, FileIndex> complete(seed_.files.size());
  for (const FileIndex i : seed_.files.Indices()) {
    const ResumeFile& saved = state->files[i.value];
    const SeedEntry& entry = seed_.files[i];
    if (saved.id != entry.id) return std::nullopt;
    std::map<PartId, PartIndex> byId;
    for (const PartIndex p : entry.parts.Indices())
      byId[entry.parts[p].id] = p;
    for (const PartId id : saved.completeParts) {
      const auto found = byId.find(id);
      if (found == byId.end()) return std::nullopt;
      complete[i].push_back(found->second);
    }
  }
  LogInfo("读取续传信息成功");
  if (!CreateFiles()) return false;
  LogInfo("根据续传信息恢复下载状态");
  for (const FileIndex i : seed_.files.Indices()) {
    // The saved start replaces the random one drawn in RegisterFiles, so a resumed run keeps its
    // window position.
    httpBegin_[i] = state->files[i.value].httpBeginLocation;
    for (const PartIndex p : complete[i]) {
      table_->Set(i, p, PartState::kComplete);
      std::lock_guard<std::mutex> hold(counterLock_);
      counters_.completeBytes += seed_.files[i].parts[p].length;
      counters_.downloadedBytes += seed_.files[i].parts[p].length;
    }
  }
  return true;
}

// The order matters: the seed sizes the part table, the table must exist before restoring or
// scanning marks parts, and the writer is made only after the files it writes are open.
bool FileSystem::RegisterFiles() {
  shell_.Info("RegisterFiles");
  if (!ReadSeed()) return false;
  IndexVector<std::uint32_t, FileIndex> partCounts;
  for (const SeedEntry& file : seed_.files)
    partCounts.push_back(static_cast<std::uint32_t>(file.parts.size()));
  table_ = std::make_unique<PartTable>(partCounts);

  // The product of tick count, process id and thread hash is truncated to 32 bits to seed the
  // generator.
  std::mt19937 random(
      static_cast<std::uint32_t>(os::TickCount() * static_cast<std::uint64_t>(getpid()) *
                                 std::hash<std::thread::id>()(std::this_thread::get_id())));
  httpBegin_.clear();
  for (std::size_t i = 0; i < seed_.files.size(); ++i)
    httpBegin_.push_back(((random() & 0xffffu) << 16) | (random() & 0xffffu));

  const std::optional<bool> restored = RestoreResume();
  if (restored == false) return false;  // creating the files failed
  const bool resumed = restored.has_value();
  if (!resumed) {
    LogInfo("读取续传信息失败");
    // The old seed is read and parsed, but only the outcome is logged.
    if (os::ReadWholeFile(SeedFilePathPast())) {
      const auto past = ParseSeed(*os::ReadWholeFile(SeedFilePathPast()));
      LogInfo(past ? "发现旧的种子文件, 进行种子对比" : "读取旧种子文件失败");
    }
    if (!CreateFiles()) return false;
    LogInfo("校验客户端");
    LogInfo("进行全文件扫描");
    config_->SetState(P2PState::ALL_FILE_CHECK_MD5);
    if (!VerifyAll()) {
      LogInfo("全文件扫描被取消");
      return false;
    }
  }
  for (const FileIndex i : seed_.files.Indices()) {
    // Returns the start reduced modulo the file's part count: 0x1234abcd = 305441741 with 10 parts
    // gives 1, and a file with no parts gives 0.
    const std::uint32_t start = table_->SetHttpBegin(i, httpBegin_[i]);
    LogInfo("File::SetHttpBegin file_id=%u http_begin=%u", seed_.files[i].id.value, start);
  }
  IndexVector<IPartStore*, FileIndex> stores;
  for (auto& file : files_)
    stores.push_back(file.get());
  // The writer calls Verify on each job before writing it, and OnWritten with the write's outcome.
  writer_ = std::make_unique<PartWriter>(
      stores, MaxPendingBytes(), [this](const WriteJob& job) { return Verify(job); },
      [this](const WriteJob& job, bool ok, int error, std::uint32_t ms) {
        OnWritten(job, ok, error, ms);
      });
  registered_ = true;
  // A fresh scan's result is saved at once; a resumed state is already on disk.
  if (!resumed) {
    SaveResumeState();
    LogInfo("全文件扫描完毕");
  }
  std::lock_guard<std::mutex> hold(counterLock_);
  // The baseline that separates bytes present at start from bytes this run added.
  counters_.completeBytesAtStart = counters_.completeBytes;
  return true;
}

// Limits by example: with maxPendingBytes at 32 MiB the wait aims below 8 MiB. With 4 MiB it aims
// below 4 MiB, the same as the hard limit.
SubmitResult FileSystem::BufferAndVerify(FileIndex file, PartIndex part, std::string data) {
  const SeedPart& seedPart = seed_.files.at(file).parts.at(part);
  // Receiving waits while the pipeline is well behind, so the socket rather than memory holds
  // the surplus; the hard limit below still applies if the wait runs out.
  writer_->WaitBelow(std::min<std::uint64_t>(writer_->MaxPending(), kFlowBytes), kFlowWaitMs);
  // The busy check comes before Claim, so a refused part goes back to the table through Release
  // rather than being claimed.
  if (writer_->Pending() >= writer_->MaxPending()) {
    LogInfo("FileSystem Pending too much Size = %lld", static_cast<long long>(writer_->Pending()));
    table_->Release(file, part);
    return SubmitResult::kBusy;
  }
  // A part may be fetched twice when a thread with nothing left released the others' parts; the
  // second copy counts for nothing.
  if (!table_->Claim(file, part)) return SubmitResult::kOk;
  const unsigned id = seed_.files[file].id.value;
  LogInfo("BufferAndVerify: block[%u, %u], data[%u, %u], write[%u, %u]", id, part.value,
          static_cast<unsigned>(seedPart.start), static_cast<unsigned>(data.size()), id,
          part.value);
  // When the queue refuses the job, the claimed part goes back to missing so it is fetched again.
  if (!writer_->Queue({file, part, seedPart.start, std::move(data)})) {
    table_->Set(file, part, PartState::kMissing);
    return SubmitResult::kBusy;
  }
  return SubmitResult::kOk;
}

bool FileSystem::Verify(const WriteJob& job) {
  const SeedPart& seedPart = seed_.files[job.file].parts[job.part];
  const unsigned id = seed_.files[job.file].id.value;
  // The length is checked first, so a short or long body fails without hashing. A mismatch makes
  // the part missing, so Allocate hands it out again.
  if (job.data.size() != seedPart.length || base::ToHex(base::Md5Of(job.data)) != seedPart.md5) {
    LogInfo("block verify err res=%d %u[%u]", 0, id, job.part.value);
    table_->Set(job.file, job.part, PartState::kMissing);
    return false;
  }
  // downloadedBytes counts verified bytes; OnWritten takes them back if the write fails.
  table_->Set(job.file, job.part, PartState::kVerified);
  {
    std::lock_guard<std::mutex> hold(counterLock_);
    counters_.downloadedBytes += seedPart.length;
  }
  LogInfo("Write file try %u[%u]", id, job.part.value);
  return true;
}

void FileSystem::OnWritten(const WriteJob& job, bool ok, int error, std::uint32_t ms) {
  const std::uint32_t id = seed_.files[job.file].id.value;
  if (ok) {
    LogInfo("Write file finish %u[%u], time = %d", id, job.part.value, static_cast<int>(ms));
    table_->Set(job.file, job.part, PartState::kComplete);
    std::lock_guard<std::mutex> hold(counterLock_);
    counters_.completeBytes += job.data.size();
    // Marks the resume state for Update's next timed save.
    resumeDirty_ = true;
    return;
  }
  LogError("Write file error, code = %d. %u[%u]", error, id, job.part.value);
  {
    auto hold = shell_.Hold();
    shell_.Interactive("ErrorCode", error);
    shell_.Interactive("ErrorFile", std::string_view(paths_[job.file]));
    shell_.Interactive("Error", "WriteFile");
  }
  // The part counts as missing again; a later fetch may find the disk writable.
  table_->Set(job.file, job.part, PartState::kMissing);
  std::lock_guard<std::mutex> hold(counterLock_);
  // Takes back the bytes Verify added for this part.
  counters_.downloadedBytes -= job.data.size();
}

// Saves only complete parts, by id, with each file's saved start, so parts verified but not yet
// written are fetched again after a restart. The dirty flag is cleared before writing, so a failed
// write is only logged until another completed part sets the flag again.
void FileSystem::SaveResumeState() {
  if (!table_ || stateDeleted_) return;
  resumeDirty_ = false;
  ResumeState state;
  for (const FileIndex i : seed_.files.Indices()) {
    ResumeFile file;
    file.id = seed_.files[i].id;
    file.httpBeginLocation = httpBegin_[i];
    for (const PartIndex p : seed_.files[i].parts.Indices()) {
      if (table_->State(i, p) == PartState::kComplete)
        file.completeParts.push_back(seed_.files[i].parts[p].id);
    }
    state.files.push_back(std::move(file));
  }
  os::CreateDirectories(StateFolder());
  if (!os::ReplaceFileContents(DownloadInfoDataFilePath(), BuildResumeState(state)))
    LogError("writing the resume state %s failed", DownloadInfoDataFilePath().c_str());
}

void FileSystem::DeleteStateFiles() {
  // Set first, so any later SaveResumeState does nothing and does not recreate the file just
  // deleted.
  stateDeleted_ = true;
  for (const char* ending : {".Seed", ".Seed_Past", ".Download_Info_Data", ".Torrent"})
    os::DeleteFile(Path(ending));
}

}  // namespace p2p
