/*
 * Opens files for patching with an exclusive, non-blocking flock, so another holder makes Open
 * fail instead of waiting. After a successful Open, the other methods act on the held descriptor
 * with positional reads and writes that retry partial transfers, truncation, data sync and fstat.
 * The lock lasts until Close or destruction. CanOpenExclusively opens an existing file only to
 * test the lock, which is released at once.
 */
#include "patch/update_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace patch {

bool UpdateFile::Open(const std::string& path, Mode mode) {
  // Closing first means a failed Open leaves no earlier file or lock held.
  Close();
  // Never O_TRUNC here: the file must be held before its content may go.
  const int flags = mode == Mode::kExisting ? O_RDWR : (O_WRONLY | O_CREAT);
  os::UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, 0666));
  if (!fd) return false;
  // Closing keeps errno, so the caller still sees why the lock failed.
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return false;
  fd_ = std::move(fd);
  return true;
}

void UpdateFile::Close() {
  fd_.Reset();
}

bool UpdateFile::ReadAt(std::uint64_t offset, char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd_.Get(), out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A zero return means end of file before all size bytes were read, which counts as failure.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool UpdateFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_.Get(), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool UpdateFile::SetLength(std::uint64_t length) {
  return ::ftruncate(fd_.Get(), static_cast<off_t>(length)) == 0;
}

bool UpdateFile::Flush() {
  // EINVAL means the descriptor does not support syncing, which is treated as success.
  return ::fdatasync(fd_.Get()) == 0 || errno == EINVAL;
}

bool UpdateFile::Size(std::uint64_t& size) {
  struct stat info {};
  if (::fstat(fd_.Get(), &info) != 0) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool CanOpenExclusively(const std::string& path) {
  // The descriptor and its lock are released when file goes out of scope.
  UpdateFile file;
  return file.Open(path, UpdateFile::Mode::kExisting);
}

}  // namespace patch
