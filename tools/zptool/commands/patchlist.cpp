// zptool patchlist: what the launcher reads from a patch list.
#include <cstdio>
#include <string>

#include "core/settings.h"
#include "os/files.h"
#include "update/patch_list.h"
#include "zptool/command.h"

namespace {

constexpr const char* kHelp =
    "usage: zptool patchlist parse --installed X.Y.Z FILE\n"
    "\n"
    "Reads the patch list FILE as the launcher does for a client at version X.Y.Z and prints:\n"
    "  patch <x.y.z> <subVersion> <location>   each patch to fetch, in list order\n"
    "  newest <x.y.z> <location>                the last version record (or: newest none)\n"
    "  bturl <url>                              seed server base\n"
    "  httpurl <url>                            HTTP mirror base\n"
    "  restart <x.y.z|none>                     the restart point above X.Y.Z\n"
    "  relaunch <0|1>                           1 when the restart point cut the list\n";

// Walks the arguments once: "--installed" takes the next argument as its value, any other argument
// starting with "-" is refused, and the first bare argument is FILE. The file is then read as the
// launcher reads it for that installed version, and one line per field is printed in a fixed
// order.
int Parse(const zptool::Args& args) {
  std::string installedText;
  std::string file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--installed") {
      // "--installed" is the last argument, so it has no value to take.
      if (i + 1 == args.size()) return zptool::Fail("--installed needs a version X.Y.Z");
      installedText = args[++i];
    } else if (args[i].starts_with("-")) {
      return zptool::Fail("unknown option '" + args[i] + "' (see zptool patchlist --help)");
    } else if (file.empty()) {
      file = args[i];
    } else {
      return zptool::Fail("more than one FILE given (see zptool patchlist --help)");
    }
  }
  // Both are required; an empty value given as "--installed ''" counts as missing too.
  if (installedText.empty() || file.empty())
    return zptool::Fail("usage: zptool patchlist parse --installed X.Y.Z FILE");
  // A text that does not scan as a version is refused here, before the file is opened.
  const auto installed = update::ScanVersion(installedText);
  if (!installed)
    return zptool::Fail("bad version '" + installedText + "' for --installed (expected X.Y.Z)");
  const auto text = os::ReadWholeFile(file);
  if (!text) return zptool::Fail("cannot read " + file);

  // The installed version decides which records become patches to fetch and which restart point
  // applies; this command only prints what comes back.
  const update::PatchListInfo info = update::ReadPatchList(*text, *installed);
  std::string out;
  for (const auto& patch : info.patches) {
    out += "patch " + app::VersionText(patch.version) + " " + std::to_string(patch.subVersion) +
           " " + patch.location + "\n";
  }
  // With no version record in the list, the line reads "newest none" instead.
  out += info.newestRecord ? "newest " + app::VersionText(info.newestRecord->version) + " " +
                                 info.newestRecord->location + "\n"
                           : "newest none\n";
  out += "bturl " + info.btUrl + "\n";
  out += "httpurl " + info.httpUrl + "\n";
  out +=
      "restart " + (info.restartVersion ? app::VersionText(*info.restartVersion) : "none") + "\n";
  out += std::string("relaunch ") + (info.cutAtRestart ? "1" : "0") + "\n";
  // Output is gathered in one string and written in a single call; an empty patch list still
  // prints the newest, bturl, httpurl, restart and relaunch lines and returns 0.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int Run(const zptool::Args& args) {
  // An empty argument list fails before the help check, so bare "zptool patchlist" prints the
  // usage line instead of the help.
  if (args.empty()) return zptool::Fail("usage: zptool patchlist parse --installed X.Y.Z FILE");
  if (zptool::WantsHelp(args)) return zptool::PrintHelp(kHelp);
  if (args[0] == "parse") return Parse(zptool::Args(args.begin() + 1, args.end()));
  return zptool::Fail("unknown subcommand '" + args[0] + "' (see zptool patchlist --help)");
}

const zptool::Registration registration({"patchlist", "read a patch list as the launcher does",
                                         &Run});

}  // namespace
