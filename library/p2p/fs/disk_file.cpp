/*
 * Wraps one descriptor opened for reading and writing, with positional reads and writes that loop
 * until every byte has moved.
 */
#include "p2p/fs/disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace p2p {

bool DiskFile::Open(const std::string& path, int& error) {
  // Creates the file with mode 0644 if it is absent and closes it on exec. error is the errno of a
  // failed open, else 0.
  fd_.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  error = fd_ ? 0 : errno;
  return fd_.Valid();
}

std::uint64_t DiskFile::Size() const {
  struct stat st {};
  // A closed file or a failed fstat also reads as size 0.
  if (!fd_ || ::fstat(fd_.Get(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool DiskFile::Resize(std::uint64_t size, int& error) {
  error = ::ftruncate(fd_.Get(), static_cast<off_t>(size)) == 0 ? 0 : errno;
  return error == 0;
}

bool DiskFile::ReadAt(std::uint64_t offset, void* out, std::size_t size) {
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t n = ::pread(fd_.Get(), p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte pread means the range passes the end of the file; that, like a zero-byte pwrite,
    // is reported as EIO.
    if (n <= 0) {
      lastError_ = n < 0 ? errno : EIO;
      return false;
    }
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool DiskFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_.Get(), p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      lastError_ = n < 0 ? errno : EIO;
      return false;
    }
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace p2p
