/*
 * Implements positional reads. ReadExactly checks the requested range against Size() and then
 * relies on the subclass's ReadAt. MemorySource copies from a borrowed view, and FileSource keeps
 * an open descriptor and the size captured at Open.
 */
#include "package/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace package {

bool ByteSource::ReadExactly(std::uint64_t offset, std::size_t size, std::string& out) const {
  // Written as size > Size() - offset so the sum offset + size cannot wrap, and offset is checked
  // first so the subtraction cannot underflow.
  if (offset > Size() || size > Size() - offset) return false;
  out.resize(size);
  return ReadAt(offset, out.data(), size) == size;
}

std::size_t MemorySource::ReadAt(std::uint64_t offset, void* out, std::size_t size) const {
  if (offset >= bytes_.size()) return 0;
  const std::size_t n = std::min<std::uint64_t>(size, bytes_.size() - offset);
  std::memcpy(out, bytes_.data() + offset, n);
  return n;
}

FileSource::FileSource(FileSource&& other) noexcept
    : fd_(std::move(other.fd_)), size_(std::exchange(other.size_, 0)) {}

FileSource& FileSource::operator=(FileSource&& other) noexcept {
  if (this != &other) {
    fd_ = std::move(other.fd_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool FileSource::Open(const std::string& path) {
  Close();
  os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  struct stat st;
  // On this failure the local fd closes the new descriptor as it leaves scope, and the earlier
  // Close() has already left the source closed with size 0.
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  fd_ = std::move(fd);
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void FileSource::Close() {
  fd_.Reset();
  size_ = 0;
}

std::size_t FileSource::ReadAt(std::uint64_t offset, void* out, std::size_t size) const {
  if (!fd_) return 0;
  std::size_t done = 0;
  auto* bytes = static_cast<char*>(out);
  while (done < size) {
    const ssize_t n =
        ::pread(fd_.Get(), bytes + done, size - done, static_cast<off_t>(offset + done));
    // pread may return fewer bytes than asked, so the loop continues at the advanced offset. An
    // interrupted call is retried, while 0 (end of file) or any other error stops with the count
    // read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace package
