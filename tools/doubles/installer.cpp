// zp_installer: a stand-in for the operator's pack installers (expansion and resource packs).
// Copy it under the installer's file name (e.g. "jdexp_setup.exe") and publish the copy. When
// run it looks up its own file name (the last component of argv[0]) in the plan file named by
// $ZP_INSTALLER_PLAN, one line per installer:
//
//   installer-file-name TAB check-file TAB exit-code
//
// The first line whose name matches exactly is used. With exit code 0 it creates the check
// file (empty, with its missing directories) relative to its current directory, as a real
// installer leaves its check file in the client directory; "\" in the check file counts as a
// separator and an empty check file creates nothing. With any other code it creates nothing, as
// a failed installer would. Either way it then appends one line to $ZP_RECORD_FILE when that is
// set: the current directory, the own file name, then argv[1], argv[2], ..., separated by tabs
// (doubles::ReadRecords reads it), and exits with the plan's code.
// A missing plan, no line for its name, or a malformed line ends it with 125 and a message on
// stderr, so that a test that forgot to plan an installer fails instead of passing silently.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "os/unique_fd.h"
#include "record_line.h"

namespace {

constexpr int kBroken = 125;

struct PlanLine {
  std::string checkFile;
  int exitCode = 0;
};

std::string OwnName(const char* argv0) {
  const std::string path = argv0 != nullptr ? argv0 : "";
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<int> ParseExitCode(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < 0 || value > 255) return std::nullopt;
  return static_cast<int>(value);
}

// The plan line for `name`; nullopt (with a message) when there is none or it is malformed.
std::optional<PlanLine> FindPlan(const std::string& name) {
  const char* plan = std::getenv("ZP_INSTALLER_PLAN");
  if (plan == nullptr || *plan == '\0') {
    std::fprintf(stderr, "zp_installer: ZP_INSTALLER_PLAN is not set\n");
    return std::nullopt;
  }
  std::ifstream in(plan, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zp_installer: cannot read the plan %s\n", plan);
    return std::nullopt;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find('\t');
    if (first == std::string::npos || line.compare(0, first, name) != 0) continue;
    const size_t second = line.find('\t', first + 1);
    const auto code =
        second == std::string::npos ? std::nullopt : ParseExitCode(line.substr(second + 1));
    if (!code) {
      std::fprintf(stderr, "zp_installer: bad plan line '%s'\n", line.c_str());
      return std::nullopt;
    }
    return PlanLine{line.substr(first + 1, second - first - 1), *code};
  }
  std::fprintf(stderr, "zp_installer: no plan line for '%s' in %s\n", name.c_str(), plan);
  return std::nullopt;
}

// Creates `relative` (and its directories) below the current directory.
bool CreateCheckFile(std::string relative) {
  for (char& c : relative)
    c = c == '\\' ? '/' : c;
  for (size_t at = relative.find('/'); at != std::string::npos; at = relative.find('/', at + 1)) {
    if (at == 0) continue;
    const std::string directory = relative.substr(0, at);
    if (mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  const os::UniqueFd fd(open(relative.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  return fd.Valid();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = OwnName(argc > 0 ? argv[0] : nullptr);
  const auto plan = FindPlan(name);
  if (!plan) return kBroken;

  if (plan->exitCode == 0 && !plan->checkFile.empty() && !CreateCheckFile(plan->checkFile)) {
    std::fprintf(stderr, "zp_installer: cannot create %s: %s\n", plan->checkFile.c_str(),
                 std::strerror(errno));
    return kBroken;
  }

  std::vector<std::string> fields{name};
  fields.insert(fields.end(), argv + 1, argv + argc);
  if (!doubles::AppendRecordLine("zp_installer", fields)) return kBroken;
  return plan->exitCode;
}
