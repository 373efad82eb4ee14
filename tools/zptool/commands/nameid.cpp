// zptool nameid PATH...: the package identifier of each path.
#include <cstdio>

#include "os/encoding.h"
#include "package/name_id.h"
#include "zptool/command.h"

namespace zptool {
namespace {

// One line per PATH; as the text says, each is hashed in its GBK form, so a path with no GBK form
// fails before anything is printed.
constexpr const char* kHelp =
    "usage: zptool nameid PATH...\n"
    "\n"
    "Prints the package identifier of each PATH, one line each: 8 lower-case hex digits, two\n"
    "spaces, the argument. PATH is taken as UTF-8 and hashed in its GBK form, as the game names\n"
    "package entries; case and the separator (\"/\" or \"\\\") do not matter.\n";

// Every line is gathered in `out` and printed only once all paths have passed. A bad path anywhere
// therefore gives just the one failure line and exit 1, with no partial listing.
int Run(const Args& args) {
  if (WantsHelp(args)) return PrintHelp(kHelp);
  if (args.empty()) return Fail("nameid needs at least one PATH (see zptool nameid --help)");
  std::string out;
  for (const std::string& path : args) {
    const auto gbk = os::Utf8ToGbk(path);
    if (!gbk) return Fail("'" + path + "' is not UTF-8 text that GBK can hold");
    const auto id = package::NameId(*gbk);
    if (!id) return Fail("'" + path + "' is longer than 255 bytes in GBK");
    // Eight hex digits plus the terminating NUL; %08x pads with zeros, so an id of 0x1f prints as
    // 0000001f.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", *id);
    out += std::string(hex) + "  " + path + "\n";
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

// The static Registration adds the word "nameid" to zptool's commands at program start.
const Registration kRegistration({"nameid", "package identifiers of paths", Run});

}  // namespace
}  // namespace zptool
