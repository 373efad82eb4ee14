// zp_slot_holder: holds named mutexes for tests, the way running launcher instances hold them.
// Usage: "zp_slot_holder PATTERN COUNT" holds PATTERN with its "%d" replaced by 0..COUNT-1 (so
// "zp_slot_holder zrln_launch%d 99" takes every instance slot); "zp_slot_holder NAME..." holds
// each NAME (no names: holds nothing). Once all are held it writes "ready\n" to stdout, then keeps
// them until its stdin reaches end of file or it is killed. The names live in
// os::MutexDirectory(), so it follows the XDG_RUNTIME_DIR it inherits. It exits 0 after end of
// file; 3 ("taken NAME" on stderr) when a name is held by someone else and 2 when one cannot be
// created, both before "ready".
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "os/named_mutex.h"

namespace {

bool IsCount(const std::string& text) {
  return !text.empty() && text.size() < 7 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

std::vector<std::string> Names(int argc, char** argv) {
  std::vector<std::string> names;
  if (argc == 3) {
    const std::string pattern = argv[1];
    const auto hole = pattern.find("%d");
    if (hole != std::string::npos && IsCount(argv[2])) {
      const int count = std::stoi(argv[2]);
      for (int i = 0; i < count; ++i) {
        names.push_back(pattern.substr(0, hole) + std::to_string(i) + pattern.substr(hole + 2));
      }
      return names;
    }
  }
  for (int i = 1; i < argc; ++i)
    names.emplace_back(argv[i]);
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<os::NamedMutex> held;
  for (const auto& name : Names(argc, argv)) {
    os::NamedMutex mutex;
    switch (mutex.Create(name)) {
      case os::NamedMutex::Result::kCreated:
        held.push_back(std::move(mutex));
        break;
      case os::NamedMutex::Result::kAlreadyExists:
        std::fprintf(stderr, "taken %s\n", name.c_str());
        return 3;
      case os::NamedMutex::Result::kFailed:
        std::fprintf(stderr, "cannot create %s in %s\n", name.c_str(),
                     os::MutexDirectory().c_str());
        return 2;
    }
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);

  char buffer[256];
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  return 0;
}
