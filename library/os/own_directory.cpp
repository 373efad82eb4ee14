#include "os/own_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "os/unique_fd.h"

namespace os {

namespace {

enum class State { kOurs, kMissing, kNotOurs };

std::string Describe(const std::string& path, const struct stat& st) {
  char text[96];
  const char* kind = S_ISDIR(st.st_mode) ? "" : S_ISLNK(st.st_mode) ? "a link, " : "no folder, ";
  std::snprintf(text, sizeof text, ": %sowner %u, mode %04o", kind,
                static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
  return path + text;
}

// Looks at `path` without following a link; a directory of ours is tightened to 0700 through a
// descriptor of the directory itself, so that nothing put in its place meanwhile is changed.
State Examine(const std::string& path, std::string& why) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? State::kMissing : State::kNotOurs;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    why = Describe(path, st);
    return State::kNotOurs;
  }
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    why = path + ": cannot be opened";
    return State::kNotOurs;
  }
  bool ours = fstat(fd.Get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  if (ours && (st.st_mode & 07777) != 0700) ours = fchmod(fd.Get(), 0700) == 0;
  if (!ours) why = Describe(path, st);
  return ours ? State::kOurs : State::kNotOurs;
}

std::string NameOf(const std::string& path, int n) {
  return n == 0 ? path : path + "-" + std::to_string(n);
}

}  // namespace

std::optional<std::string> OwnDirectory(const std::string& path,
                                        std::vector<std::string>* refused) {
  std::vector<std::string> reasons;
  std::optional<std::string> found;
  bool anyMissing = false;
  for (int n = 0; n < kOwnDirectoryNames && !found; ++n) {
    std::string why;
    switch (Examine(NameOf(path, n), why)) {
      case State::kOurs:
        found = NameOf(path, n);
        break;
      case State::kMissing:
        anyMissing = true;
        break;
      case State::kNotOurs:
        if (!why.empty()) reasons.push_back(why);
        break;
    }
  }
  for (int n = 0; n < kOwnDirectoryNames && !found && anyMissing; ++n) {
    const std::string name = NameOf(path, n);
    if (mkdir(name.c_str(), 0700) != 0 && errno != EEXIST) continue;
    // Made now, or by a process of ours (or somebody else's) just before: look again.
    std::string why;
    if (Examine(name, why) == State::kOurs) found = name;
  }
  if (refused != nullptr) *refused = std::move(reasons);
  return found;
}

}  // namespace os
