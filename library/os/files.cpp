#include "os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "os/paths.h"
#include "os/unique_fd.h"

namespace os {

namespace {

// Closes now and reports the result: on some file systems a failed write only shows here.
bool CloseChecked(UniqueFd& fd) {
  return close(fd.Release()) == 0;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool CopyContents(int from, int to) {
  char buffer[64 * 1024];
  while (true) {
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WriteAll(to, buffer, static_cast<std::size_t>(n))) return false;
  }
}

// Creates an empty, uniquely named file in the directory of `target`.
UniqueFd CreateTempBeside(const std::string& target, std::string* tempPath) {
  *tempPath = std::string(DirectoryPart(target)) + "." + std::string(FileName(target)) + ".XXXXXX";
  return UniqueFd(mkostemp(tempPath->data(), O_CLOEXEC));
}

// Copies `from` to a new file beside `to` with the source's permission bits and modification
// time (as CopyFile keeps them); returns the new file's path for the caller to put in place.
std::optional<std::string> CopyToTempBeside(const std::string& from, const std::string& to) {
  const UniqueFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return std::nullopt;
  struct stat st;
  if (fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  std::string tempPath;
  UniqueFd out = CreateTempBeside(to, &tempPath);
  if (!out) return std::nullopt;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  const bool ok = CopyContents(in.Get(), out.Get()) && fchmod(out.Get(), st.st_mode & 07777) == 0 &&
                  futimens(out.Get(), times) == 0;
  if (!CloseChecked(out) || !ok) {
    unlink(tempPath.c_str());
    return std::nullopt;
  }
  return tempPath;
}

// rename() that fails with EEXIST instead of replacing. Leaves errno set on failure.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // The file system does not support the flag: a hard link cannot replace either.
  if (link(from.c_str(), to.c_str()) == 0) {
    if (unlink(from.c_str()) == 0) return true;
    const int saved = errno;
    unlink(to.c_str());
    errno = saved;
    return false;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return false;
  // No hard links here (or a directory): check and rename, which is the best left.
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::string TempDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::optional<std::string> CreateTempFile(const std::string& prefix, const std::string& directory) {
  std::string path = directory.empty() ? TempDirectory() : directory;
  if (path.back() != '/') path += '/';
  path += prefix;
  path += "XXXXXX";
  const UniqueFd fd(mkostemp(path.data(), O_CLOEXEC));
  if (!fd) return std::nullopt;
  return path;
}

std::optional<std::uint64_t> FreeDiskBytes(const std::string& path) {
  struct statvfs st;
  if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

bool CopyFileOverwrite(const std::string& from, const std::string& to) {
  const auto tempPath = CopyToTempBeside(from, to);
  if (!tempPath) return false;
  if (rename(tempPath->c_str(), to.c_str()) != 0) {
    unlink(tempPath->c_str());
    return false;
  }
  return true;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
  if (RenameNoReplace(from, to)) return true;
  if (errno != EXDEV) return false;
  // Another file system: MoveFile copies a file across and removes the source.
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return false;
  const auto tempPath = CopyToTempBeside(from, to);
  if (!tempPath) return false;
  if (!RenameNoReplace(*tempPath, to)) {
    unlink(tempPath->c_str());
    return false;
  }
  if (unlink(from.c_str()) != 0) {
    // Leave things as they were rather than with the file in both places.
    unlink(to.c_str());
    return false;
  }
  return true;
}

bool DeleteFile(const std::string& path) {
  return unlink(path.c_str()) == 0;
}

bool MakeWritable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (st.st_mode & S_IWUSR) return true;
  return chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  const std::string stem = std::string(DirectoryPart(path)) + "." + std::string(FileName(path)) +
                           "." + std::to_string(getpid()) + "-";
  std::string temp;
  int raw = -1;
  // open() rather than mkstemp: a new file must get the umask's permissions, not 0600.
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp = stem + std::to_string(counter++) + ".tmp";
    raw = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) return false;
  }
  UniqueFd fd(raw);
  if (!fd) return false;
  bool ok = WriteAll(fd.Get(), bytes.data(), bytes.size());
  struct stat old;
  if (ok && stat(path.c_str(), &old) == 0) {
    ok = fchmod(fd.Get(), old.st_mode & 07777) == 0;
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
      // Only a privileged process may give the file away; the contents matter more.
      [[maybe_unused]] const int ignored = fchown(fd.Get(), old.st_uid, old.st_gid);
    }
  }
  if (!CloseChecked(fd)) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string bytes;
  struct stat st;
  if (fstat(fd.Get(), &st) == 0 && st.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[64 * 1024];
  while (true) {
    const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return false;
  const bool ok = WriteAll(fd.Get(), bytes.data(), bytes.size());
  return CloseChecked(fd) && ok;
}

}  // namespace os
