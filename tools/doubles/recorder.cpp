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

namespace {

constexpr int kBroken = 125;

bool AppendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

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

  const char* file = std::getenv("ZP_RECORD_FILE");
  if (file == nullptr || *file == '\0') return exitCode;

  char* cwd = getcwd(nullptr, 0);
  std::string line = cwd != nullptr ? cwd : "";
  std::free(cwd);
  for (int i = 1; i < argc; ++i) {
    line.push_back('\t');
    line += argv[i];
  }
  line.push_back('\n');

  // One write per run, so lines from runs that overlap do not interleave.
  const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0 || !AppendAll(fd, line)) {
    std::fprintf(stderr, "zp_recorder: cannot append to %s: %s\n", file, std::strerror(errno));
    if (fd >= 0) close(fd);
    return kBroken;
  }
  close(fd);
  return exitCode;
}
