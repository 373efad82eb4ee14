#include "os/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "os/own_directory.h"

namespace os {

namespace {

bool ValidName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// The folder of ours for the preferred one; says once on stderr which folders were passed over.
std::optional<std::string> UsableDirectory() {
  std::vector<std::string> refused;
  const std::string preferred = PreferredMutexDirectory();
  std::optional<std::string> directory = OwnDirectory(preferred, &refused);
  static std::mutex lock;
  static std::set<std::string> reported;
  std::lock_guard<std::mutex> guard(lock);
  for (const std::string& why : refused) {
    if (!reported.insert(why).second) continue;
    std::fprintf(stderr, "zerulan: named mutexes: passed over %s; using %s\n", why.c_str(),
                 directory ? directory->c_str() : "none");
  }
  return directory;
}

}  // namespace

std::string PreferredMutexDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/zerulan";
  return "/tmp/zerulan-" + std::to_string(getuid());
}

std::string MutexDirectory() {
  return UsableDirectory().value_or(PreferredMutexDirectory());
}

NamedMutex::Result NamedMutex::Create(const std::string& name) {
  Close();
  if (!ValidName(name)) return Result::kFailed;
  const std::optional<std::string> directory = UsableDirectory();
  if (!directory) return Result::kFailed;

  // Close-on-exec matters: a child holding a copy of the descriptor would keep the name taken.
  const std::string path = *directory + "/" + name;
  UniqueFd fd(open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return Result::kFailed;
  int rc;
  do {
    rc = flock(fd.Get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    fd_ = std::move(fd);
    return Result::kCreated;
  }
  return errno == EWOULDBLOCK ? Result::kAlreadyExists : Result::kFailed;
}

void NamedMutex::Close() {
  // The file stays: removing it would let a later opener lock a different file than a holder.
  fd_.Reset();
}

}  // namespace os
