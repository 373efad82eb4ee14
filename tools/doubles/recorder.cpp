// zp_recorder: a stand-in for any program the launcher starts (tools, installers, the game
// client, the "open" command); point the launcher at this binary, or a link to it, under any
// name. Each run appends one line to the file named by $ZP_RECORD_FILE: the current directory,
// then argv[1], argv[2], ..., separated by tabs and ended by a newline (written as they are: an
// argument holding a tab or newline is not escaped). It then exits with the code in
// $ZP_RECORD_EXIT (default 0). Without ZP_RECORD_FILE nothing is recorded. A record file that
// cannot be written or a ZP_RECORD_EXIT that is not a number ends it with 125 and a message.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "record_line.h"

namespace {

constexpr int kBroken = 125;

}  // namespace

int main(int argc, char** argv) {
  int exitCode = 0;
  if (const char* code = std::getenv("ZP_RECORD_EXIT"); code != nullptr && *code != '\0') {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(code, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value > 255) {
      std::fprintf(stderr, "zp_recorder: bad ZP_RECORD_EXIT '%s'\n", code);
      return kBroken;
    }
    exitCode = static_cast<int>(value);
  }

  const std::vector<std::string> fields(argv + 1, argv + argc);
  if (!doubles::AppendRecordLine("zp_recorder", fields)) return kBroken;
  return exitCode;
}
