/*
 * Reads bytes forward from a memory view or a stdio file; each Read copies at most `size` bytes
 * and moves past them.
 */
#include "patch/byte_source.h"

#include <algorithm>
#include <cstring>

namespace patch {

std::size_t MemoryByteSource::Read(char* out, std::size_t size) {
  const std::size_t n = std::min(size, bytes_.size());
  // memcpy is skipped for zero bytes, where the pointers may be null.
  if (n != 0) std::memcpy(out, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

std::unique_ptr<FileByteSource> FileByteSource::Open(const std::string& path) {
  // "e": the descriptor must not leak into programs the launcher starts.
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) return nullptr;
  return std::unique_ptr<FileByteSource>(new FileByteSource(file));
}

std::size_t FileByteSource::Read(char* out, std::size_t size) {
  // fread returns a short count both at end of file and on error; Failed tells the two apart.
  return std::fread(out, 1, size, file_.get());
}

bool FileByteSource::Failed() const {
  return std::ferror(file_.get()) != 0;
}

}  // namespace patch
