// "FileSystemService": the download's state files, seed reading, target files, part storage and
// verification. P2PClient drives it: RegisterFiles once the seed is in place, then parts through
// BufferAndVerify; the part pipeline checks and writes them and the resume state follows.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "p2p/framework/service.h"
#include "p2p/fs/disk_file.h"
#include "p2p/fs/part_writer.h"
#include "p2p/parts/part_table.h"
#include "p2p/torrent/seed_file.h"

namespace p2p {

class IConfigService;
class ShellInfo;

// The download's byte counters.
struct DownloadCounters {
  std::uint64_t totalBytes = 0;       // sum of the target file sizes
  std::uint64_t downloadedBytes = 0;  // bytes of parts that passed their check
  std::uint64_t completeBytes = 0;    // bytes of parts written to their files
  std::uint64_t completeBytesAtStart = 0;
};

enum class SubmitResult { kOk, kBusy };

class IFileSystemService : public olvan::IInterface {
 public:
  virtual DownloadCounters Counters() const = 0;
  // The name of the file with this index in the file table; nullopt while no table is loaded or
  // no file has the index.
  virtual std::optional<std::string> FileNameAt(int index) const = 0;
  virtual std::string SeedFilePath() const = 0;
  virtual std::string SeedFilePathPast() const = 0;
  virtual std::string DownloadInfoDataFilePath() const = 0;
  // The state folder, ending in "/".
  virtual std::string StateFolder() const = 0;
  // Reads the seed, deletes, creates and verifies the target files (or restores the resume
  // state). False after the failure has been logged and reported, or when cancelled.
  [[nodiscard]] virtual bool RegisterFiles() = 0;
  // Ends a RegisterFiles under way (the full scan stops at the next part); safe from any thread.
  virtual void CancelRegistration() = 0;
  // The registered seed and its part table; nullptr before RegisterFiles succeeded.
  virtual const Seed* RegisteredSeed() const = 0;
  virtual PartTable* Parts() = 0;
  // Queues a whole part for its MD5 check and then writing; a part that fails the check becomes
  // missing again. kBusy when too much data waits. May wait a moment for the queue to drain.
  virtual SubmitResult BufferAndVerify(FileIndex file, PartIndex part, std::string data) = 0;
  // An empty buffer to collect a part in, with room from an earlier part when one is spare.
  virtual std::string SpareBuffer() = 0;
  virtual std::uint64_t PendingBytes() const = 0;
  virtual std::uint64_t MaxPendingBytes() const = 0;
  virtual void SaveResumeState() = 0;
  // Deletes the seed, the old seed, the torrent copy and the resume state, for good: the resume
  // state is not saved again afterwards.
  virtual void DeleteStateFiles() = 0;
};

class FileSystem : public olvan::DefaultService, public IFileSystemService {
 public:
  // Report lines (file errors, the scan's progress) go to `shell`, which outlives the service.
  explicit FileSystem(ShellInfo& shell);
  ~FileSystem() override;

  olvan::Result Start() override;
  // Saves the resume state about once a second while parts complete.
  olvan::Result Update() override;
  olvan::Result Stop() override;

  DownloadCounters Counters() const override;
  std::optional<std::string> FileNameAt(int index) const override;
  std::string SeedFilePath() const override { return Path(".Seed"); }
  std::string SeedFilePathPast() const override { return Path(".Seed_Past"); }
  std::string DownloadInfoDataFilePath() const override { return Path(".Download_Info_Data"); }
  std::string StateFolder() const override;
  bool RegisterFiles() override;
  void CancelRegistration() override { cancel_ = true; }
  const Seed* RegisteredSeed() const override { return registered_ ? &seed_ : nullptr; }
  PartTable* Parts() override { return table_.get(); }
  SubmitResult BufferAndVerify(FileIndex file, PartIndex part, std::string data) override;
  std::string SpareBuffer() override { return writer_ ? writer_->Spare() : std::string(); }
  std::uint64_t PendingBytes() const override { return writer_ ? writer_->Pending() : 0; }
  std::uint64_t MaxPendingBytes() const override;
  void SaveResumeState() override;
  void DeleteStateFiles() override;

 private:
  std::string Path(const char* ending) const;
  std::string DownloadDir() const;
  bool ReadSeed();
  bool CreateFiles();
  // False when cancelled before the end.
  bool VerifyAll();
  // nullopt: no usable resume state; false: it was usable but creating the files failed.
  std::optional<bool> RestoreResume();
  bool Verify(const WriteJob& job);
  void OnWritten(const WriteJob& job, bool ok, int error, std::uint32_t ms);

  ShellInfo& shell_;
  IConfigService* config_ = nullptr;
  Seed seed_;
  IndexVector<std::string, FileIndex> paths_;  // each file's path on disk
  IndexVector<std::unique_ptr<DiskFile>, FileIndex> files_;
  IndexVector<bool, FileIndex> fresh_;  // created empty by this run
  std::unique_ptr<PartTable> table_;
  std::unique_ptr<PartWriter> writer_;
  IndexVector<std::uint32_t, FileIndex> httpBegin_;
  std::atomic<bool> registered_{false};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> resumeDirty_{false};
  // The state files were deleted at the end of the download: nothing writes them again.
  std::atomic<bool> stateDeleted_{false};
  std::uint64_t lastSaveMs_ = 0;
  mutable std::mutex counterLock_;
  DownloadCounters counters_;
};

}  // namespace p2p
