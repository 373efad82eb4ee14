// zptool publish: releases one patch on a server root as the launcher fetches it: the archive on
// the mirror, its torrent and seed below "zuzod", and its record in the patch list.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "os/files.h"
#include "os/paths.h"
#include "p2p/torrent/xml_numbers.h"
#include "update/patch_list.h"
#include "zptool/command.h"
#include "zptool/commands/make_commands.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kHelp =
    "usage: zptool publish --root SERVERDIR --url BASEURL --version X.Y.Z [--restart] [--sub N]\n"
    "                      [--force] OLDDIR NEWDIR\n"
    "\n"
    "Releases the patch that turns OLDDIR into NEWDIR (as zptool patch make) on SERVERDIR, the\n"
    "folder a web server serves at BASEURL (\"http://host[:port]\", no trailing slash):\n"
    "  SERVERDIR/NAME                 the archive, fetched over HTTP from BASEURL/NAME\n"
    "  SERVERDIR/zuzod/NAME.data      its torrent (as zptool seed make), naming BASEURL as mirror\n"
    "  SERVERDIR/zuzod/NAME.Seed      its seed\n"
    "  SERVERDIR/zuzod/NAME           the archive again (a hard link, or a copy where the file\n"
    "                                 system has none): the downloader also asks the torrent's\n"
    "                                 folder BASEURL/zuzod/ for it\n"
    "  SERVERDIR/patch_list.txt       the line \"X.Y.Z BASEURL/NAME\" appended, and with "
    "--restart\n"
    "                                 \"#restart X.Y.Z\"; a new list starts with \"#bturl "
    "BASEURL\"\n"
    "                                 and \"#httpurl BASEURL/\"\n"
    "NAME is patchX.Y.Z.zr. With --sub N (N >= 1) it is the sub-version archive patchX.Y.Z.zr.N,\n"
    "which the launcher finds beside the regular one of the same version: the patch list is left\n"
    "as it is (--restart does not go with --sub). The launcher fetches the torrent from\n"
    "BASEURL/zuzod//NAME.data, which the web server must map to SERVERDIR/zuzod/NAME.data (nginx\n"
    "does by default). An existing archive of the same NAME is replaced, in both places.\n"
    "An existing patch_list.txt whose \"#bturl\" or \"#httpurl\" is not what BASEURL gives is\n"
    "refused, as the launcher would look for the archives elsewhere; --force publishes anyway.\n"
    "Prints the lines of the steps, then \"published NAME: LOCATION\".\n";

struct Options {
  std::string root;
  std::string url;
  std::string versionText;
  app::PackedVersion version = 0;
  bool restart = false;
  bool force = false;
  int sub = 0;
  std::string oldDir;
  std::string newDir;
};

std::optional<Options> ParseOptions(const zptool::Args& args, std::string& error) {
  Options options;
  std::vector<std::string> positional;
  std::string subText;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--restart") {
      options.restart = true;
      continue;
    }
    if (arg == "--force") {
      options.force = true;
      continue;
    }
    std::string* target = arg == "--root"      ? &options.root
                          : arg == "--url"     ? &options.url
                          : arg == "--version" ? &options.versionText
                          : arg == "--sub"     ? &subText
                                               : nullptr;
    if (target) {
      if (i + 1 == args.size()) {
        error = arg + " needs a value";
        return std::nullopt;
      }
      *target = args[++i];
    } else if (arg.starts_with("--")) {
      error = "unknown option " + arg;
      return std::nullopt;
    } else {
      positional.push_back(arg);
    }
  }
  if (options.root.empty() || options.url.empty() || options.versionText.empty()) {
    error = "publish needs --root, --url and --version";
    return std::nullopt;
  }
  if (!options.url.starts_with("http://") || options.url.back() == '/' ||
      options.url.find_first_of(" \t\r\n") != std::string::npos) {
    error = "--url wants http://host[:port] without a trailing slash, got '" + options.url + "'";
    return std::nullopt;
  }
  options.version = app::PackVersion(options.versionText);
  if (options.version == 0) {
    error = "'" + options.versionText + "' is not a version X.Y.Z (and not 0.0.0)";
    return std::nullopt;
  }
  if (!subText.empty()) {
    const auto sub = p2p::ParseUnsigned(subText, INT32_MAX);
    if (!sub || *sub == 0) {
      error = "--sub wants a number from 1, got '" + subText + "'";
      return std::nullopt;
    }
    options.sub = static_cast<int>(*sub);
    if (options.restart) {
      error = "--restart does not go with --sub: a sub-version has no record in the patch list";
      return std::nullopt;
    }
  }
  if (positional.size() != 2) {
    error = "publish needs OLDDIR NEWDIR";
    return std::nullopt;
  }
  options.oldDir = positional[0];
  options.newDir = positional[1];
  return options;
}

// The complaint about an existing list whose addresses are not those --url gives; "" when they
// are (a directive the list does not have is no complaint: appending leaves it out as before).
std::string AddressMismatch(const std::string& list, const std::string& url) {
  // Read as the launcher reads it, behind directives of a value no list holds: a directive of the
  // list's own overrides them (the last one counts).
  constexpr const char* kUnset = "<unset>";
  const auto info = update::ReadPatchList(
      std::string("#bturl ") + kUnset + "\n#httpurl " + kUnset + "\n" + list, 0);
  const struct {
    const char* directive;
    const std::string& has;
    std::string wanted;
  } checks[] = {{"#bturl", info.btUrl, url}, {"#httpurl", info.httpUrl, url + "/"}};
  for (const auto& c : checks) {
    if (c.has == kUnset || c.has == c.wanted) continue;
    return std::string("patch_list.txt has \"") + c.directive + " " + c.has + "\", not \"" +
           c.directive + " " + c.wanted +
           "\" as --url gives: the launcher would look for the archives there (publish with the "
           "list's address, or add --force)";
  }
  return "";
}

// Puts `archive` at `target` too: a hard link, or a copy where the file system has none. What was
// there (an older archive of the same name) is replaced in one step, so the server never serves
// half a file, nor the old bytes once the new archive is in place.
bool PlaceArchiveCopy(const std::string& archive, const std::string& target,
                      const std::string& scratch, std::string& error) {
  const std::string staged = scratch + "/placed";
  std::error_code ec;
  fs::create_hard_link(archive, staged, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(archive, staged, ec);
  }
  if (!ec) fs::rename(staged, target, ec);
  // The torrent's folder may lie on another file system than the server root.
  if (ec && !os::CopyFileOverwrite(archive, target)) {
    error = "cannot place the archive at " + target + ": " + ec.message();
    return false;
  }
  return true;
}

// A folder of its own for the new archive, so that the seed hashes that one file only.
struct StagingDir {
  std::string path;
  ~StagingDir() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

int Run(const zptool::Args& args) {
  if (zptool::WantsHelp(args)) return zptool::PrintHelp(kHelp);
  std::string error;
  const auto options = ParseOptions(args, error);
  if (!options) return zptool::Fail(error + " (see zptool publish --help)");
  if (!os::IsDirectory(options->root))
    return zptool::Fail(options->root + " is not a directory (create the server root first)");

  // The version as the launcher writes it, whatever leading zeros the option had.
  const std::string version = app::VersionText(options->version);
  std::string name = "patch" + version + ".zr";
  if (options->sub > 0) name += "." + std::to_string(options->sub);
  const std::string location = options->url + "/" + name;

  const std::string listPath = options->root + "/patch_list.txt";
  std::optional<std::string> existingList;
  if (os::IsRegularFile(listPath)) {
    existingList = os::ReadWholeFile(listPath);
    if (!existingList) return zptool::Fail("cannot read " + listPath);
    // Checked before anything is written, so that a refusal leaves the root as it was.
    if (const std::string mismatch = AddressMismatch(*existingList, options->url);
        !mismatch.empty() && !options->force) {
      return zptool::Fail(mismatch);
    }
  }

  StagingDir staging{options->root + "/.publish_XXXXXX"};
  if (::mkdtemp(staging.path.data()) == nullptr) {
    staging.path.clear();
    return zptool::Fail("cannot create a folder in " + options->root + " (is it writable?)");
  }
  const std::string staged = staging.path + "/" + name;
  if (const int rc = zptool::MakePatchArchive(
          {"--version", version, options->oldDir, options->newDir, staged});
      rc != 0)
    return rc;
  if (const int rc =
          zptool::MakeSeed({"--out", options->root + "/zuzod", "--name", name + ".data", "--seed",
                            name + ".Seed", "--http", options->url, staging.path});
      rc != 0)
    return rc;
  const std::string mirrorPath = options->root + "/" + name;
  std::error_code ec;
  fs::rename(staged, mirrorPath, ec);
  if (ec) return zptool::Fail("cannot move the archive to " + mirrorPath + ": " + ec.message());
  if (!PlaceArchiveCopy(mirrorPath, options->root + "/zuzod/" + name, staging.path, error))
    return zptool::Fail(error);

  if (options->sub == 0) {
    std::string list;
    if (existingList) {
      list = *existingList;
      if (!list.empty() && list.back() != '\n') list += '\n';
    } else {
      list = "#bturl " + options->url + "\n#httpurl " + options->url + "/\n";
    }
    list += version + " " + location + "\n";
    if (options->restart) list += "#restart " + version + "\n";
    if (!os::ReplaceFileContents(listPath, list)) return zptool::Fail("cannot write " + listPath);
  }
  std::printf("published %s: %s\n", name.c_str(), location.c_str());
  return 0;
}

const zptool::Registration registration({"publish", "release a patch on a server root", &Run});

}  // namespace
