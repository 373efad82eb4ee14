// zptool seed make: a torrent file and its seed for a folder of files, as the downloader reads
// them from an HTTP mirror.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/md5.h"
#include "os/files.h"
#include "p2p/torrent/seed_file.h"
#include "p2p/torrent/torrent_file.h"
#include "p2p/torrent/xml_numbers.h"
#include "zptool/command.h"
#include "zptool/commands/make_commands.h"

namespace {

constexpr const char* kHelp =
    "usage: zptool seed make --out DIR --name TORRENT --http URL[,FACTOR]... [--tracker "
    "IP:PORT]...\n"
    "                        [--part-size BYTES] [--gzip] [--config URL] [--delete NAME]... "
    "FILESDIR\n"
    "\n"
    "Hashes every file under FILESDIR (MD5 of each part and of the whole file) and writes the\n"
    "seed file DIR/<TORRENT up to its first dot>.Seed and the torrent file DIR/TORRENT that\n"
    "names it. Put both on the mirrors beside the files: the downloader fetches\n"
    "URL/TORRENT, then the seed, then URL/<file name> for each part.\n"
    "  --http URL[,FACTOR]  a mirror and its weight (default 1); repeat for more mirrors\n"
    "  --tracker IP:PORT    a tracker; repeat for more\n"
    "  --part-size BYTES    part size (default 1048576, at most 67108864)\n"
    "  --gzip               gzip the seed file\n"
    "  --config URL         the server configuration file the downloader loads\n"
    "  --delete NAME        a file the downloader deletes (\"NonExist\"); repeat for more\n"
    "  --seed NAME          the seed file's name instead of <TORRENT up to its first dot>.Seed\n"
    "Names in the seed are relative to FILESDIR with \"\\\" separators, in sorted order; file\n"
    "ids count from 0. Prints one line per file hashed.\n";

// Collects the parsed command line. `torrent` is filled in place by --http, --tracker and
// --config, and later gets its sizes and seed details from Make.
struct Options {
  std::string outDir;
  std::string torrentName;
  std::string filesDir;
  // One MiB by default; ParseOptions keeps it between 1 and p2p::kMaxPartLength.
  std::uint64_t partSize = 1048576;
  bool gzip = false;
  p2p::Torrent torrent;
  std::vector<std::string> deletions;
  std::string seedName;  // empty: derived from the torrent's name
};

// Deleter for the unique_ptr in HashFile, so the file is closed on every return path.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The seed entry of one file: its parts' and its own MD5, read once.
bool HashFile(const std::filesystem::path& path, std::uint64_t partSize, p2p::SeedEntry& entry,
              std::string& error) {
  // Expects entry.size to be set already; Make sets it from file_size. The file is read part by
  // part, each chunk feeding both the whole-file and the per-part MD5. For 2.5 MiB at 1 MiB parts
  // this gives parts 0, 1 and 2 at offsets 0, 1048576 and 2097152, the last 524288 bytes long. An
  // empty file gets no parts.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = "cannot open " + path.string();
    return false;
  }
  base::Md5 whole;
  base::Md5 part;
  // The buffer is capped at 1 MiB, so a 64 MiB part is read in 64 chunks instead of needing one 64
  // MiB buffer.
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(partSize, 1 << 20)));
  std::uint64_t offset = 0;
  while (offset < entry.size) {
    const std::uint64_t length = std::min(partSize, entry.size - offset);
    for (std::uint64_t done = 0; done < length;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
      // A short read means the file holds fewer bytes than the size recorded before hashing.
      if (std::fread(buffer.data(), 1, want, file.get()) != want) {
        error = "cannot read " + path.string() + " (did it change while hashing?)";
        return false;
      }
      whole.Update(buffer.data(), want);
      part.Update(buffer.data(), want);
      done += want;
    }
    entry.parts.push_back({p2p::PartId(static_cast<std::uint32_t>(entry.parts.size())), offset,
                           length, base::ToHex(part.Finish())});
    offset += length;
  }
  entry.md5 = base::ToHex(whole.Finish());
  return true;
}

// Returns 0 on success, otherwise what Fail gives. Every "--" argument except "--gzip" takes the
// next argument as its value before the option name is checked. An unknown "--x" therefore still
// consumes a value and then fails as unknown, and one given last fails as needing a value.
int ParseOptions(const zptool::Args& args, Options& options) {
  auto value = [&](std::size_t& i) -> const std::string* {
    return i + 1 < args.size() ? &args[++i] : nullptr;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::string* next = nullptr;
    if (arg.starts_with("--") && arg != "--gzip" && !(next = value(i)))
      return zptool::Fail(arg + " needs a value (see zptool seed --help)");
    if (arg == "--out") {
      options.outDir = *next;
    } else if (arg == "--name") {
      options.torrentName = *next;
    } else if (arg == "--http") {
      const std::size_t comma = next->rfind(',');
      p2p::HttpSource source{*next, 1};
      if (comma != std::string::npos) {
        const auto factor = p2p::ParseSigned(next->substr(comma + 1), INT32_MIN, INT32_MAX);
        if (!factor) return zptool::Fail("bad factor in --http " + *next);
        source = {next->substr(0, comma), static_cast<int>(*factor)};
      }
      options.torrent.http.push_back(source);
    } else if (arg == "--tracker") {
      const std::size_t colon = next->rfind(':');
      const auto port = colon == std::string::npos
                            ? std::nullopt
                            : p2p::ParseUnsigned(next->substr(colon + 1), 65535);
      if (!port) return zptool::Fail("--tracker wants IP:PORT, got " + *next);
      options.torrent.trackers.push_back(
          {next->substr(0, colon), static_cast<std::uint16_t>(*port)});
    } else if (arg == "--part-size") {
      const auto size = p2p::ParseUnsigned(*next, p2p::kMaxPartLength);
      if (!size || *size == 0)
        return zptool::Fail("--part-size wants a positive byte count of at most " +
                            std::to_string(p2p::kMaxPartLength));
      options.partSize = *size;
    } else if (arg == "--gzip") {
      options.gzip = true;
    } else if (arg == "--config") {
      options.torrent.defaultConfigFile = *next;
    } else if (arg == "--delete") {
      options.deletions.push_back(*next);
    } else if (arg == "--seed") {
      // Only a bare, non-empty file name, since it is joined onto the output folder.
      if (next->empty() || next->find_first_of("/\\") != std::string::npos)
        return zptool::Fail("--seed wants a file name, got '" + *next + "'");
      options.seedName = *next;
    } else if (arg.starts_with("-")) {
      return zptool::Fail("unknown option '" + arg + "' (see zptool seed --help)");
    } else if (options.filesDir.empty()) {
      options.filesDir = arg;
    } else {
      return zptool::Fail("more than one FILESDIR given (see zptool seed --help)");
    }
  }
  // The torrent needs somewhere to download from, so at least one mirror is required.
  if (options.outDir.empty() || options.torrentName.empty() || options.filesDir.empty() ||
      options.torrent.http.empty())
    return zptool::Fail("seed make needs --out, --name, at least one --http and FILESDIR");
  return 0;
}

// Files are listed recursively and sorted by full path, so file ids, assigned in list order from
// 0, follow the sorted names. Each file is sized, hashed and added to the seed. The seed is
// serialized (and optionally gzipped) before the torrent is filled in, because the torrent records
// the seed's final size and MD5.
int Make(const zptool::Args& args) {
  Options options;
  if (const int rc = ParseOptions(args, options); rc != 0) return rc;
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> paths;
  for (fs::recursive_directory_iterator it(options.filesDir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec)) paths.push_back(it->path());
  }
  if (ec) return zptool::Fail("cannot list " + options.filesDir + ": " + ec.message());
  std::sort(paths.begin(), paths.end());

  p2p::Seed seed;
  std::uint64_t total = 0;
  for (const fs::path& path : paths) {
    p2p::SeedEntry entry;
    entry.id = p2p::FileId(static_cast<std::uint32_t>(seed.files.size()));
    // This shares `ec` with file_size on the next lines, so an error from either one is caught by
    // the check below.
    std::string name = fs::relative(path, options.filesDir, ec).generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    entry.name = name;
    entry.size = fs::file_size(path, ec);
    std::string error;
    if (ec || !HashFile(path, options.partSize, entry, error))
      return zptool::Fail(error.empty() ? "cannot read " + path.string() : error);
    std::printf("hashed %s (%llu bytes, %zu parts)\n", name.c_str(),
                static_cast<unsigned long long>(entry.size), entry.parts.size());
    total += entry.size;
    seed.files.push_back(std::move(entry));
  }
  seed.nonExist = options.deletions;

  std::string seedBytes = p2p::BuildSeed(seed);
  if (options.gzip) seedBytes = p2p::Gzip(seedBytes);
  // Text before the first dot: "patch1.2.3.zr.data" gives "patch1". A name without a dot is kept
  // whole, since find returns npos.
  const std::string downloadName = options.torrentName.substr(0, options.torrentName.find('.'));
  p2p::Torrent& torrent = options.torrent;
  torrent.totalSize = total;
  torrent.seedFile.name = options.seedName.empty() ? downloadName + ".Seed" : options.seedName;
  torrent.seedFile.size = seedBytes.size();
  // The size and MD5 are taken from the bytes about to be written, after any gzip.
  torrent.seedFile.md5 = base::ToHex(base::Md5Of(seedBytes));

  // A failure to create the folder is not reported here; it shows up as a write failure just
  // below.
  fs::create_directories(options.outDir, ec);
  const std::string seedPath = (fs::path(options.outDir) / torrent.seedFile.name).string();
  const std::string torrentPath = (fs::path(options.outDir) / options.torrentName).string();
  // The seed is written before the torrent that names it.
  if (!os::ReplaceFileContents(seedPath, seedBytes))
    return zptool::Fail("cannot write " + seedPath);
  if (!os::ReplaceFileContents(torrentPath, p2p::BuildTorrent(torrent)))
    return zptool::Fail("cannot write " + torrentPath);
  std::printf("wrote %s and %s: %zu files, %llu bytes\n", torrentPath.c_str(), seedPath.c_str(),
              seed.files.size(), static_cast<unsigned long long>(total));
  return 0;
}

int Run(const zptool::Args& args) {
  if (zptool::WantsHelp(args)) return zptool::PrintHelp(kHelp);
  if (args.empty()) return zptool::Fail("usage: zptool seed make ... (see zptool seed --help)");
  if (args[0] == "make") return Make(zptool::Args(args.begin() + 1, args.end()));
  return zptool::Fail("unknown subcommand '" + args[0] + "' (see zptool seed --help)");
}

const zptool::Registration registration({"seed", "make a downloader torrent and seed", &Run});

}  // namespace

// Runs the same work as "zptool seed make" for other commands, with the arguments after "make" and
// without the help check.
int zptool::MakeSeed(const zptool::Args& args) {
  return Make(args);
}
