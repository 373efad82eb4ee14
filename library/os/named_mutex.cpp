#include "os/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace os {

namespace {

// Makes the lock directory, or accepts an existing one only when it is a real directory of
// ours: in /tmp anybody could have made it first to take or spy on our names.
bool EnsureDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

bool ValidName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

}  // namespace

std::string MutexDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/zerulan";
  return "/tmp/zerulan-" + std::to_string(getuid());
}

NamedMutex::~NamedMutex() {
  Close();
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

NamedMutex::Result NamedMutex::Create(const std::string& name) {
  Close();
  if (!ValidName(name)) return Result::kFailed;
  const std::string directory = MutexDirectory();
  if (!EnsureDirectory(directory)) return Result::kFailed;

  // Close-on-exec matters: a child holding a copy of the descriptor would keep the name taken.
  const std::string path = directory + "/" + name;
  const int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::kFailed;
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    fd_ = fd;
    return Result::kCreated;
  }
  const int lockError = errno;
  close(fd);
  return lockError == EWOULDBLOCK ? Result::kAlreadyExists : Result::kFailed;
}

void NamedMutex::Close() {
  // The file stays: removing it would let a later opener lock a different file than a holder.
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

}  // namespace os
