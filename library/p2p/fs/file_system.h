// "FileSystemService": the download's state files, seed reading, target files, part storage and
// verification. That work comes with the download engine; until then the service holds no file
// table and every counter is 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "p2p/framework/service.h"

namespace p2p {

// The download's byte counters.
struct DownloadCounters {
  std::uint64_t totalBytes = 0;       // sum of the target file sizes
  std::uint64_t downloadedBytes = 0;  // bytes of parts that passed their check
  std::uint64_t completeBytes = 0;    // bytes of parts written to their files
  std::uint64_t completeBytesAtStart = 0;
};

class IFileSystemService : public olvan::IInterface {
 public:
  virtual DownloadCounters Counters() const = 0;
  // The name of the file with this index in the file table; nullopt while no table is loaded or
  // no file has the index.
  virtual std::optional<std::string> FileNameAt(int index) const = 0;
  virtual std::string SeedFilePath() const = 0;
  virtual std::string SeedFilePathPast() const = 0;
  virtual std::string DownloadInfoDataFilePath() const = 0;
};

class FileSystem : public olvan::DefaultService, public IFileSystemService {
 public:
  DownloadCounters Counters() const override { return {}; }
  std::optional<std::string> FileNameAt(int) const override { return std::nullopt; }
  std::string SeedFilePath() const override { return {}; }
  std::string SeedFilePathPast() const override { return {}; }
  std::string DownloadInfoDataFilePath() const override { return {}; }
};

}  // namespace p2p
