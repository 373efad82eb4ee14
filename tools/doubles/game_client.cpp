// zp_game_client: stands in for a running game client. "zp_game_client [--exit-after MS]
// FILE..." opens each FILE (created when missing) and holds an exclusive advisory lock (flock)
// on it, as the client holds the files it uses. Once all are held it writes "ready\n" to stdout,
// then runs until killed, until its stdin reaches end of file, or, with --exit-after, until MS
// milliseconds have passed. Exits 0; 3 ("held FILE" on stderr) when a file is locked by someone
// else, 2 when one cannot be opened, both before "ready".
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "os/unique_fd.h"

int main(int argc, char** argv) {
  int exitAfterMs = -1;
  std::vector<os::UniqueFd> held;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--exit-after" && i + 1 < argc) {
      exitAfterMs = std::atoi(argv[++i]);
      continue;
    }
    os::UniqueFd fd(::open(arg.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) {
      std::fprintf(stderr, "cannot open %s\n", arg.c_str());
      return 2;
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      std::fprintf(stderr, "held %s\n", arg.c_str());
      return 3;
    }
    held.push_back(std::move(fd));
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);

  pollfd in{0, POLLIN, 0};
  char buffer[256];
  for (;;) {
    const int ready = ::poll(&in, 1, exitAfterMs);
    if (ready == 0) break;  // --exit-after elapsed
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  held.clear();
  return 0;
}
