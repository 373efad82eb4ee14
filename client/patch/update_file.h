// A client file opened for patching. Windows refuses to open a file for writing while a running
// program shares it without write access; here a running game client holds an advisory lock
// (flock) on the files it uses, so an open takes an exclusive lock without waiting and fails
// while anyone else holds one. The lock is kept until the file is closed: others may still read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/unique_fd.h"

namespace patch {

class UpdateFile {
 public:
  enum class Mode {
    kExisting,  // read and write an existing file
    kCreate,    // write, created when missing; call Truncate to empty it once it is held
  };

  UpdateFile() = default;

  // False (errno set) when the file cannot be opened or someone else holds it.
  bool Open(const std::string& path, Mode mode);
  bool IsOpen() const { return fd_.Valid(); }
  void Close();

  // Positional access; each false on a failed or short transfer.
  bool ReadAt(std::uint64_t offset, char* out, std::size_t size);
  bool WriteAt(std::uint64_t offset, std::string_view bytes);
  bool SetLength(std::uint64_t length);
  bool Flush();
  // The file's size; false when it cannot be read.
  bool Size(std::uint64_t& size);

 private:
  os::UniqueFd fd_;
};

// True when the file exists and nobody else holds it: it can be opened for writing and locked.
bool CanOpenExclusively(const std::string& path);

}  // namespace patch
