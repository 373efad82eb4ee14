/*
 * Works out which resource sets a client directory holds by opening probe files, turns directory
 * text into one form, and starts client programs without waiting for them. DetectClientType runs
 * Probe twice: once with the classic list at the directory root and once with the three-name list
 * under "vmres". Each opened name goes through FileOpens, which matches it case-insensitively on
 * disk. Draws come from the caller's ProbeRandom or, when that is empty, from rand() reseeded with
 * the time. StartProcessInClientDir reads the shared clientDir, so it needs start-up to have set
 * it first.
 */
#include "core/client_directory.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/startup_state.h"
#include "os/paths.h"
#include "os/process.h"

namespace app {

namespace {

// 21 names, more than five, so a classic probe samples five of them instead of opening all.
const std::vector<const char*> kClassicFiles = {
    "addon.wdf", "atom.wdf",  "firework.wdf", "item.wdf",   "magic.wdf", "mapani.wdf", "music.wdf",
    "shape.wdf", "shape.wd1", "shape.wd2",    "shape.wd3",  "shape.wd4", "shape.wd5",  "shape.wd6",
    "shape.wd7", "smap.wdf",  "sound.wdf",    "waddon.wdf", "misc.wdf",  "wzife.wdf",  "wzife.wd1"};
// Three names, at most five, so the vm probe opens every one and never draws a random number.
const std::vector<const char*> kVmFiles = {"scene.wdf", "mapani.wdf", "smap.wdf"};

bool FileOpens(const std::string& dir, const char* subdir, const char* name) {
  std::string path = dir;
  // A slash is added only when dir lacks one, so "a" and "a/" both give "a/name"; an empty subdir
  // adds no level.
  if (path.empty() || path.back() != '/') path.push_back('/');
  if (*subdir != '\0') path += std::string(subdir) + "/";
  path += name;
  // Client files were written on a case-insensitive file system.
  std::FILE* f = std::fopen(os::ResolveCaseInsensitive(path).c_str(), "re");
  // Only whether the open succeeds matters; the file is closed at once and never read.
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

bool Probe(const std::string& dir, const char* subdir, const std::vector<const char*>& files,
           const ProbeRandom& random) {
  ProbeRandom next = random;
  // An empty source reseeds with the current second on each probe, so probes within one second
  // draw the same indices.
  if (!next) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    next = [] { return std::rand(); };
  }
  const int count = static_cast<int>(files.size());
  if (count <= 5) {
    for (const char* name : files) {
      if (!FileOpens(dir, subdir, name)) return false;
    }
    return true;
  }
  for (int i = 0; i < 5; ++i) {
    const int r = next();
    // The double modulo keeps the index in [0, count) even for negative draws: r = -1, count = 21
    // gives (-1 + 21) % 21 = 20; r = 35 gives 14.
    const int index = ((r % count) + count) % count;
    if (!FileOpens(dir, subdir, files[static_cast<std::size_t>(index)])) return false;
  }
  return true;
}

}  // namespace

std::string NormalizeDirectory(std::string_view path, bool addTrailing) {
  std::string out;
  out.reserve(path.size() + 1);
  for (char c : path) {
    const bool separator = c == '/' || c == '\\';
    if (separator) {
      // A slash is pushed only when the output does not already end in one, so a mixed run such as
      // "\\/\\" becomes one "/", and a leading run is kept as "/".
      if (out.empty() || out.back() != '/') out.push_back('/');
    } else {
      out.push_back(c);
    }
  }
  // The empty check keeps an empty path empty instead of turning it into "/".
  if (addTrailing && !out.empty() && out.back() != '/') out.push_back('/');
  return out;
}

const std::vector<const char*>& ClassicProbeFiles() {
  return kClassicFiles;
}

int DetectClientType(const std::string& dir, ProbeRandom random) {
  int type = 0;
  // Both probes get the same source; the vm probe draws nothing, so a caller's sequence feeds only
  // the classic probe.
  if (Probe(dir, "", ClassicProbeFiles(), random)) type |= kClassicResources;
  if (Probe(dir, "vmres", kVmFiles, random)) type |= kVmResources;
  return type;
}

bool StartProcessInClientDir(std::string_view exe, std::optional<std::string_view> args) {
  os::Process::Options options;
  std::string application(exe);
  // A relative exe is looked up under clientDir case-insensitively; an absolute one is used as
  // given. The command line keeps exe as passed, not the resolved path.
  if (application.empty() || application.front() != '/') {
    application = os::ResolveCaseInsensitive(clientDir + application);
  }
  options.applicationName = application;
  options.commandLine = std::string(exe);
  if (args) options.commandLine.append(" ").append(*args);
  options.currentDirectory = clientDir;
  std::optional<os::Process> process = os::Process::Start(options);
  // Start fails, and false is returned, for instance when the program does not exist.
  if (!process) return false;
  // Detaching lets the call return without waiting, and the child runs on after the handle is
  // gone.
  process->Detach();
  return true;
}

}  // namespace app
