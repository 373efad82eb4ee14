// Part stores beside the disk file: a file held in memory, for tests that want exact bytes and
// chosen failures without a disk, and a store that keeps nothing, for benchmarks of the part
// pipeline without disk noise.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "p2p/fs/disk_file.h"

namespace p2p {

// A file of a fixed size in memory. Reads and writes past its end fail with ENOSPC, as a full
// disk would refuse them.
class MemoryPartStore : public IPartStore {
 public:
  explicit MemoryPartStore(std::size_t size) : bytes_(size, '\0') {}

  bool ReadAt(std::uint64_t offset, void* out, std::size_t size) override {
    if (!Fits(offset, size)) return false;
    std::memcpy(out, bytes_.data() + offset, size);
    return true;
  }
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
    if (!Fits(offset, size)) return false;
    std::memcpy(bytes_.data() + offset, data, size);
    return true;
  }
  int LastError() const override { return lastError_; }
  const std::string& Bytes() const { return bytes_; }

 private:
  bool Fits(std::uint64_t offset, std::size_t size) {
    if (offset <= bytes_.size() && size <= bytes_.size() - offset) return true;
    lastError_ = ENOSPC;
    return false;
  }

  std::string bytes_;
  int lastError_ = 0;
};

// Takes every write and forgets it; reads give zeros.
class NullPartStore : public IPartStore {
 public:
  bool ReadAt(std::uint64_t, void* out, std::size_t size) override {
    std::memset(out, 0, size);
    return true;
  }
  bool WriteAt(std::uint64_t, const void*, std::size_t) override { return true; }
  int LastError() const override { return 0; }
};

}  // namespace p2p
