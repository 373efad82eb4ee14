// Named mutexes shared between processes ("zrln_launch%d", "zrln_update_%d").
//
// A name "exists" while some live process holds it. It is an advisory lock (flock) on a file
// named after the mutex in the runtime directory: $XDG_RUNTIME_DIR/zerulan when that variable is
// set, else /tmp/zerulan-<uid>; when that folder is not ours (another user made it first), the
// first of "<folder>-1", "<folder>-2", ... that is (see OwnDirectory). The lock dies with its
// holder, so a crashed client never leaves a slot taken.
#pragma once

#include <string>

#include "os/unique_fd.h"

namespace os {

// Where the lock files are meant to live; the environment is read on every call.
std::string PreferredMutexDirectory();
// Where they do live: the folder of ours for PreferredMutexDirectory(), made when needed; the
// preferred one when none can be used (for messages). Folders passed over are reported once per
// process on stderr.
std::string MutexDirectory();

class NamedMutex {
 public:
  enum class Result {
    kCreated,        // this handle now holds the name
    kAlreadyExists,  // another handle (any process, this one included) holds it
    kFailed,         // the lock file could not be created, or `name` is no file name
  };

  NamedMutex() = default;

  // Like CreateMutex with no initial owner followed by the ERROR_ALREADY_EXISTS check: on
  // kCreated the name is held until Close or destruction; otherwise nothing is held. A name
  // held by this handle before is let go first. Names must not contain '/'.
  Result Create(const std::string& name);
  bool Held() const { return fd_.Valid(); }
  // Releases the name. Safe to call when nothing is held.
  void Close();

 private:
  UniqueFd fd_;  // the locked file; dropping it lets go of the name
};

}  // namespace os
