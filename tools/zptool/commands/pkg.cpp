// zptool pkg keys|build|list|cat: the client's package files.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/constants.h"
#include "os/encoding.h"
#include "os/files.h"
#include "package/package.h"
#include "package/package_writer.h"
#include "zptool/command.h"

namespace zptool {
namespace {

constexpr const char* kHelp =
    "usage: zptool pkg keys\n"
    "       zptool pkg build [--ciphered] [--store none|zlib|raw] OUT SRCDIR\n"
    "       zptool pkg list PKG\n"
    "       zptool pkg cat PKG ENTRY\n"
    "\n"
    "  keys   the package keys in use: index_mask=<32 hex>, c1= .. c5=<8 hex>, scramble=<2 hex>\n"
    "  build  a package of every file under SRCDIR; an entry's path is its path relative to\n"
    "         SRCDIR with \"\\\" separators, in GBK. --ciphered writes a ciphered package\n"
    "         (\"SFDW\"); --store picks the storage tag: zlib (default), none, or raw (no tag;\n"
    "         empty files are always raw)\n"
    "  list   one line per index entry, in index order: <id 8 hex> <offset> <size> <reserved 8 "
    "hex>\n"
    "  cat    the decoded content of ENTRY on stdout; exit 1 when it is not there\n"
    "\n"
    "Entry paths are taken as UTF-8 and hashed in their GBK form.\n";

constexpr const char* kBuildUsage =
    "usage: zptool pkg build [--ciphered] [--store none|zlib|raw] OUT SRCDIR";

// Two lowercase hex digits per byte, in memory order: the bytes {0x0a, 0xff} give "0aff". The
// three-char buffer holds the two digits and snprintf's terminator.
std::string Hex(const void* bytes, std::size_t size) {
  std::string out;
  char two[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", static_cast<const unsigned char*>(bytes)[i]);
    out += two;
  }
  return out;
}

void WriteOut(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// Takes no arguments. Prints the 16 bytes of the index mask as 32 hex digits, then the five
// entry-key words c1 to c5 as 8 hex digits each, then the scramble mask, all in one write.
int Keys(const Args& args) {
  if (!args.empty()) return Fail("usage: zptool pkg keys");
  std::string out = "index_mask=" + Hex(app::kPackageIndexMask.data(), 16) + "\n";
  const std::uint32_t words[] = {app::kEntryKeyC1, app::kEntryKeyC2, app::kEntryKeyC3,
                                 app::kEntryKeyC4, app::kEntryKeyC5};
  char line[32];
  for (int i = 0; i < 5; ++i) {
    std::snprintf(line, sizeof line, "c%d=%08x\n", i + 1, words[i]);
    out += line;
  }
  std::snprintf(line, sizeof line, "scramble=%02x\n", app::kPackageScrambleMask);
  out += line;
  WriteOut(out);
  return 0;
}

// Every regular file under `root`, by relative path in byte order so the output is stable.
bool ListFiles(const std::string& root, std::vector<std::filesystem::path>& files,
               std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    error = "'" + root + "' is not a directory";
    return false;
  }
  // Iteration stops at the first error, whether from the iterator, is_regular_file or relative,
  // since all three share ec. That ec is tested once after the loop, so a partial listing is never
  // returned as success. Stored paths are relative to root.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(fs::relative(it->path(), root, ec));
  }
  if (ec) {
    error = "cannot list '" + root + "': " + ec.message();
    return false;
  }
  // Sorting makes the entry order independent of the order the directory yields its files, so
  // repeated builds of the same tree list entries alike.
  std::sort(files.begin(), files.end());
  return true;
}

// Defaults are a plain package with zlib storage. Only arguments starting with "--" are options;
// anything else, a single "-x" included, is positional, and exactly two are needed: OUT, then
// SRCDIR.
int Build(const Args& args) {
  package::PackageKind kind = package::PackageKind::kPlain;
  package::Storage storage = package::Storage::kZlib;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--ciphered") {
      kind = package::PackageKind::kCiphered;
    } else if (args[i] == "--store") {
      // "--store" with no value after it.
      if (i + 1 == args.size()) return Fail(kBuildUsage);
      const std::string& how = args[++i];
      if (how == "none") {
        storage = package::Storage::kNone;
      } else if (how == "zlib") {
        storage = package::Storage::kZlib;
      } else if (how == "raw") {
        storage = package::Storage::kRaw;
      } else {
        return Fail("unknown storage '" + how + "' (none, zlib or raw)");
      }
    } else if (args[i].starts_with("--")) {
      return Fail("unknown option '" + args[i] + "' (see zptool pkg --help)");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return Fail(kBuildUsage);
  const std::string& out = positional[0];
  const std::string& sourceDir = positional[1];

  std::vector<std::filesystem::path> files;
  std::string error;
  if (!ListFiles(sourceDir, files, error)) return Fail(error);
  // Progress goes to stderr only when it is a terminal, so redirected output does not collect a
  // "\r" line per file.
  const bool showProgress = isatty(STDERR_FILENO) != 0;
  std::vector<package::SourceEntry> entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // generic_string uses "/" separators, which are then turned into "\" for the entry path:
    // "ui/icons/a.png" becomes "ui\icons\a.png" before the GBK conversion.
    const std::string relative = files[i].generic_string();
    std::string entryPath = relative;
    std::replace(entryPath.begin(), entryPath.end(), '/', '\\');
    const auto gbk = os::Utf8ToGbk(entryPath);
    // One unconvertible name aborts the whole build before anything is written.
    if (!gbk) return Fail("file name '" + relative + "' cannot be written in GBK; rename it");
    auto content = os::ReadWholeFile(sourceDir + "/" + relative);
    if (!content) return Fail("cannot read '" + sourceDir + "/" + relative + "'");
    // Every entry gets the same storage choice from "--store".
    entries.push_back({*gbk, std::move(*content), storage});
    if (showProgress) std::fprintf(stderr, "\rreading %zu/%zu files", i + 1, files.size());
  }
  // Ends the "\r" progress line so later output starts on a fresh line.
  if (showProgress) std::fputc('\n', stderr);

  std::string bytes;
  // The whole package is built in memory first; OUT is only written when the build succeeds.
  if (!package::BuildPackage(kind, entries, bytes, error)) return Fail(error);
  if (!os::WriteWholeFile(out, bytes)) return Fail("cannot write '" + out + "'");
  std::printf("%s: %zu entries, %zu bytes\n", out.c_str(), entries.size(), bytes.size());
  return 0;
}

// On success `out` holds the loaded package. Otherwise the loader's reason is folded into `error`
// for the caller to pass to Fail.
bool LoadOrExplain(const std::string& path, package::Package& out, std::string& error) {
  std::string reason;
  out = package::LoadPackageFile(path, path, &reason);
  if (out.IsPackage()) return true;
  error = "'" + path + "' is not a package: " + reason;
  return false;
}

int List(const Args& args) {
  if (args.size() != 1) return Fail("usage: zptool pkg list PKG");
  package::Package pkg;
  std::string error;
  if (!LoadOrExplain(args[0], pkg, error)) return Fail(error);
  std::string out;
  char line[64];
  for (const package::IndexEntry& e : pkg.index) {
    // One line per index entry in index order. 64 chars fit the longest line: two 8-digit hex
    // fields, two unsigned values of up to 10 digits, three spaces and a newline.
    std::snprintf(line, sizeof line, "%08x %u %u %08x\n", e.id, e.offset, e.size, e.reserved);
    out += line;
  }
  WriteOut(out);
  return 0;
}

// The entry name arrives as UTF-8 and is converted to GBK before lookup, since the index is keyed
// by the GBK form. The package file is then opened a second time as a FileSource to read the
// entry's bytes.
int Cat(const Args& args) {
  if (args.size() != 2) return Fail("usage: zptool pkg cat PKG ENTRY");
  const std::string& path = args[0];
  const std::string& entryPath = args[1];
  package::Package pkg;
  std::string error;
  if (!LoadOrExplain(path, pkg, error)) return Fail(error);
  const auto gbk = os::Utf8ToGbk(entryPath);
  if (!gbk) return Fail("'" + entryPath + "' is not UTF-8 text that GBK can hold");
  const auto entry = pkg.Find(*gbk);
  if (!entry) return Fail("no entry '" + entryPath + "' in '" + path + "'");

  package::FileSource file;
  if (!file.Open(path)) return Fail("cannot open '" + path + "'");
  // An empty result means the index places the entry outside the file.
  const auto decoded = package::ReadEntry(pkg, file, *entry);
  if (!decoded) return Fail("entry '" + entryPath + "' lies outside '" + path + "'");
  switch (decoded->result) {
    case package::DecodedEntry::Result::kContent:
      WriteOut(decoded->content);
      return 0;
    // Here the stored bytes are passed through unchanged, read straight from the entry's offset
    // and size.
    case package::DecodedEntry::Result::kStoredBytes: {
      std::string stored;
      if (!file.ReadExactly(entry->offset, entry->size, stored))
        return Fail("cannot read entry '" + entryPath + "'");
      WriteOut(stored);
      return 0;
    }
    // Falls through to the failure below: the entry is tagged zlib, but inflating it produced
    // nothing.
    case package::DecodedEntry::Result::kNoContent:
      break;
  }
  return Fail("entry '" + entryPath + "' is tagged ZLIB but does not inflate");
}

int Run(const Args& args) {
  // Help is checked before the empty case here, unlike patchlist's Run.
  if (WantsHelp(args)) return PrintHelp(kHelp);
  if (args.empty()) return Fail("pkg needs a subcommand: keys, build, list or cat");
  const Args rest(args.begin() + 1, args.end());
  if (args[0] == "keys") return Keys(rest);
  if (args[0] == "build") return Build(rest);
  if (args[0] == "list") return List(rest);
  if (args[0] == "cat") return Cat(rest);
  return Fail("unknown pkg subcommand '" + args[0] + "' (keys, build, list or cat)");
}

const Registration kRegistration({"pkg", "package files: keys, build, list, cat", Run});

}  // namespace
}  // namespace zptool
