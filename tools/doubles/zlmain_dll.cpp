// zlmain.dll: a stand-in for the game client's library with its one export the launcher uses,
// ExecuteScript. Each call appends a record of the script it got to the file named by
// $ZP_SCRIPT_RECORD_FILE ("script <length>\n", the bytes, "\n"; read them with
// ReadScriptRecords of zlmain_dll_records.h) and returns the number in $ZP_SCRIPT_RESULT
// (default 0, meaning the script ran).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "os/unique_fd.h"

extern "C" __attribute__((visibility("default"))) int ExecuteScript(const char* script,
                                                                    int length) {
  if (const char* file = std::getenv("ZP_SCRIPT_RECORD_FILE"); file != nullptr && *file != '\0') {
    std::string record = "script " + std::to_string(length) + "\n";
    if (script != nullptr && length > 0) record.append(script, static_cast<size_t>(length));
    record.push_back('\n');
    const os::UniqueFd fd(open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd) {
      size_t done = 0;
      while (done < record.size()) {
        const ssize_t n = write(fd.Get(), record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    }
  }
  const char* result = std::getenv("ZP_SCRIPT_RESULT");
  return result != nullptr && *result != '\0' ? std::atoi(result) : 0;
}
