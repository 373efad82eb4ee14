// The record line the program doubles append to $ZP_RECORD_FILE: the current directory, then
// each field, separated by tabs, ended by a newline (fields are written as they are: a tab or
// newline inside one is not escaped). doubles::ReadRecords reads them back.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/unique_fd.h"

namespace doubles {

// Appends the line when ZP_RECORD_FILE is set. False (with a message naming `program` on
// stderr) when the file cannot be written.
inline bool AppendRecordLine(const char* program, const std::vector<std::string>& fields) {
  const char* file = std::getenv("ZP_RECORD_FILE");
  if (file == nullptr || *file == '\0') return true;

  char* cwd = getcwd(nullptr, 0);
  std::string line = cwd != nullptr ? cwd : "";
  std::free(cwd);
  for (const std::string& field : fields) {
    line.push_back('\t');
    line += field;
  }
  line.push_back('\n');

  // One write per run, so lines from runs that overlap do not interleave.
  const os::UniqueFd fd(open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  bool written = fd.Valid();
  std::size_t done = 0;
  while (written && done < line.size()) {
    const ssize_t n = write(fd.Get(), line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) written = false;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (!written) {
    std::fprintf(stderr, "%s: cannot append to %s: %s\n", program, file, std::strerror(errno));
  }
  return written;
}

}  // namespace doubles
