// Positional reads and writes of one target file. The part writer, the verifier and the tests
// see only IPartStore; DiskFile is the real file behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/unique_fd.h"

namespace p2p {

class IPartStore {
 public:
  virtual ~IPartStore() = default;
  virtual bool ReadAt(std::uint64_t offset, void* out, std::size_t size) = 0;
  virtual bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) = 0;
  // The errno of the last failed read or write.
  virtual int LastError() const = 0;
};

class DiskFile : public IPartStore {
 public:
  DiskFile() = default;
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Opens or creates the file for reading and writing. False with errno in `error`.
  bool Open(const std::string& path, int& error);
  std::uint64_t Size() const;
  // Sets the file's length. False with errno in `error`.
  bool Resize(std::uint64_t size, int& error);
  bool ReadAt(std::uint64_t offset, void* out, std::size_t size) override;
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override;
  int LastError() const override { return lastError_; }

 private:
  os::UniqueFd fd_;
  int lastError_ = 0;
};

}  // namespace p2p
