// Positional reads: package files and loose resources are read at offsets, never streamed, so
// the reader code runs unchanged over a file or over bytes in memory (tests, the fuzz target).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "os/unique_fd.h"

namespace package {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads up to `size` bytes at `offset` into `out`; returns how many were read (fewer only at
  // the end or on a read error).
  virtual std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t size) const = 0;

  // Exactly `size` bytes at `offset`, or false.
  bool ReadExactly(std::uint64_t offset, std::size_t size, std::string& out) const;
};

// A view of bytes owned elsewhere.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t size) const override;

 private:
  std::string_view bytes_;
};

// A regular file opened for reading; the size is taken when it is opened.
class FileSource final : public ByteSource {
 public:
  FileSource() = default;
  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&& other) noexcept;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // False when the path cannot be opened or is not a regular file (Windows refuses to open a
  // directory as a file; Linux would not).
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_.Valid(); }

  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t size) const override;

 private:
  os::UniqueFd fd_;
  std::uint64_t size_ = 0;
};

}  // namespace package
