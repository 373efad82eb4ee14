/*
 * Builds the sample client trees as maps from relative path to bytes. Release n is made from
 * release n-1, built on first request and cached in releases_. Packages are made by writing their
 * entries to a fresh scratch directory and running zptool pkg build. WriteTree and ReadTree move
 * trees to and from disk. TreeDifferences and JoinLines turn a comparison into text that is empty
 * when the trees match.
 */
#include "sample_client.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include "base/test_support/pattern.h"
#include "core/client_directory.h"
#include "os/files.h"
#include "program_run.h"

namespace integration {

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file reads as the empty string.
std::string ReadFile(const fs::path& path) {
  return os::ReadWholeFile(path.string()).value_or("");
}

// Text("addon", 1) gives "sample addon of release 1.0.1\r\n".
std::string Text(const std::string& what, int n) {
  return "sample " + what + " of release " + SampleReleases::Version(n) + "\r\n";
}

std::string ResIni(int n) {
  // As the launcher writes it: one CR LF, none at the end.
  return "[Setting]\r\nVersion=" + SampleReleases::Version(n);
}

}  // namespace

bool WriteTree(const std::string& directory, const Tree& tree) {
  for (const auto& [name, bytes] : tree) {
    const fs::path path = fs::path(directory) / name;
    std::error_code ec;
    // A directory that cannot be made is caught by the failed write below.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The stream is checked after close, so open, write and close failures all return false.
    // Writing stops at the first failing file.
    if (!out) return false;
    if (path.extension() == ".exe" && chmod(path.c_str(), 0755) != 0) return false;
  }
  return true;
}

Tree ReadTree(const std::string& directory, const std::set<std::string>& skip) {
  Tree tree;
  std::error_code ec;
  // An iteration error stops the walk silently, and the files read so far are returned.
  for (auto it = fs::recursive_directory_iterator(directory, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string relative = fs::relative(it->path(), directory).generic_string();
    // Skip names match only at the top level. A skipped directory is not entered, so a "Log"
    // deeper down is still read.
    if (it.depth() == 0 && skip.count(relative) != 0) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    // Only regular files are kept. Empty directories leave no trace.
    if (it->is_regular_file()) tree[relative] = ReadFile(it->path());
  }
  return tree;
}

std::vector<std::string> TreeDifferences(const Tree& expected, const Tree& actual) {
  std::vector<std::string> lines;
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      lines.push_back("missing " + name);
    } else if (found->second != bytes) {
      // at is the first differing index. For "abc" against "abd" it is 2, and when one is a prefix
      // of the other it is the shorter length.
      std::size_t at = 0;
      while (at < bytes.size() && at < found->second.size() && bytes[at] == found->second[at])
        ++at;
      lines.push_back("differs " + name + ": " + std::to_string(found->second.size()) +
                      " bytes instead of " + std::to_string(bytes.size()) +
                      ", first difference at " + std::to_string(at));
    }
  }
  // Unexpected files come after the missing and differing ones, each group in path order.
  for (const auto& entry : actual) {
    if (expected.count(entry.first) == 0) lines.push_back("unexpected " + entry.first);
  }
  return lines;
}

// Every line ends with "\n", so no differences give "", which the tests compare against.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines)
    text.append(line).append("\n");
  return text;
}

bool FileHolds(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  // With the error_code overload a missing path gives false instead of throwing.
  return fs::is_regular_file(path, ec) && ReadFile(path) == bytes;
}

std::string Noise(std::size_t size, unsigned seed) {
  return testing_support::PatternBytes(size, seed);
}

std::string SampleReleases::UpdateIni(int n, int sub) const {
  const std::string& base = options_.baseUrl;
  std::string text = "[Setting]\r\nVersion=" + Version(n) +
                     "\r\nSubVersion=" + std::to_string(sub) + "\r\nFixVersion=5\r\n";
  text.append("UpdateURL=").append(base).append("/patch_list.txt\r\n");
  text.append("ServerList=").append(base).append("/server.ini\r\n");
  text.append("NoteFile=").append(base).append("/note.txt\r\n");
  text.append("FixURL=").append(base).append("/fix.ini\r\n");
  // The extra sections are appended verbatim after [Setting], which ends with its last CR LF.
  text.append(options_.extraUpdateIni);
  return text;
}

std::string SampleReleases::Package(const Tree& entries) {
  // The counter gives each build its own source directory and .wdf, so no build overwrites
  // another.
  const std::string source = options_.scratch + "/package" + std::to_string(packages_);
  const std::string output = source + ".wdf";
  ++packages_;
  std::string transcript;
  if (!WriteTree(source, entries) ||
      !RunTool({options_.zptool, "pkg", "build", output, source}, options_.scratch, &transcript)) {
    // The failure is not fatal. The empty result is what Build checks for.
    ADD_FAILURE() << "zptool pkg build " << output << " failed\n" << transcript;
    return std::string();
  }
  return ReadFile(output);
}

const Tree& SampleReleases::Regular(int n) {
  auto found = releases_.find(n);
  // Build(n) calls Regular(n - 1), so the first request builds and caches every lower release.
  // std::map keeps the returned reference valid across later inserts.
  if (found == releases_.end()) found = releases_.emplace(n, Build(n)).first;
  return found->second;
}

Tree SampleReleases::Build(int n) {
  Tree tree;
  if (n == 0) {
    for (const char* name : app::ClassicProbeFiles())
      tree[name] = Text(name, 0);
    tree["item.wdf"] = Package({{"item/sword.txt", "a sword\r\n"},
                                {"item/shield.bin", Noise(30000, 11)},
                                {"item/empty.txt", ""}});
    tree["shape.wdf"] =
        Package({{"shape/hero.pic", Noise(60000, 12)}, {"shape/npc.pic", Noise(20000, 13)}});
    tree["vmres/scene.wdf"] = Package({{"scene/town.map", Noise(40000, 14)}});
    tree["vmres/mapani.wdf"] = Text("vmres mapani", 0);
    tree["vmres/smap.wdf"] = Text("vmres smap", 0);
    tree["zr1.ini"] = "[Setting]\r\nlaunchtype=0\r\nfullscreen=0\r\n[Net]\r\ninner_test=0\r\n";
    tree["docs/old_notes.txt"] = "notes that release 1.0.3 removes\r\n";
    tree["music/theme.ogg"] = Noise(150000, 15);
    tree["zp.exe"] = ReadFile(options_.launcher);
    tree["zltab.exe"] = ReadFile(options_.game);
    // Both game editions hold the same bytes.
    tree["zlmain.exe"] = tree["zltab.exe"];
  } else {
    tree = Regular(n - 1);
  }
  switch (n) {
    case 1:
      tree["video/intro.bik"] = Noise(options_.bigFileSize, 21);
      tree["addon.wdf"] = Text("addon", 1);
      break;
    case 2:
      tree["item.wdf"] = Package({{"item/sword.txt", "a sharper sword\r\n"},
                                  {"item/shield.bin", Noise(30000, 11)},
                                  {"item/empty.txt", ""},
                                  {"item/bow.txt", "a bow, new in 1.0.2\r\n"}});
      // The launcher of this release: the same program with a different file.
      tree["zp.exe"].append("\nzerulan launcher of release 1.0.2\n");
      tree["docs/readme.txt"] = "read me, new in 1.0.2\r\n";
      break;
    case 3: {
      tree.erase("docs/old_notes.txt");
      std::string& big = tree["video/intro.bik"];
      // The replacement is the same length. At the default 1331200 bytes it overwrites bytes
      // 665600 to 669695 of the big file.
      big.replace(big.size() / 2, 4096, Noise(4096, 31));
      tree["vmres/scene.wdf"] =
          Package({{"scene/town.map", Noise(40000, 14)}, {"scene/castle.map", Noise(25000, 32)}});
      break;
    }
    case 4:
      tree["sound.wdf"] = Text("sound", 4);
      break;
    default:
      break;
  }
  // These three files are written for every release, so they always carry release n's version.
  tree["update.ini"] = UpdateIni(n, 0);
  tree["res.ini"] = ResIni(n);
  tree["vmres/res.ini"] = ResIni(n);
  for (const auto& [name, bytes] : tree) {
    // The only empty .wdf files a build can hold come from a failed Package, because the others
    // are Text lines. The whole release becomes empty, and Regular caches it that way.
    if (bytes.empty() && name.ends_with(".wdf")) return Tree();  // a package failed to build
  }
  return tree;
}

Tree SampleReleases::SubVersion(int n, int sub) {
  Tree tree = Regular(n);
  tree["shape.wdf"] =
      Package({{"shape/hero.pic", Noise(60000, 41)}, {"shape/npc.pic", Noise(20000, 13)}});
  tree["magic.wdf"] = Text("magic of sub-version " + std::to_string(sub), n);
  tree["update.ini"] = UpdateIni(n, sub);
  return tree;
}

Tree AfterUpdate(Tree release) {
  std::string& ini = release["update.ini"];
  const std::string from = "FixVersion=5\r\n";
  const auto at = ini.find(from);
  // Only the first FixVersion=5 line is reset. A tree without one is returned unchanged.
  if (at != std::string::npos) ini.replace(at, from.size(), "FixVersion=0\r\n");
  return release;
}

const std::set<std::string>& LauncherOwnEntries() {
  // Built once, on the first call.
  static const std::set<std::string> entries = {"Log",        "download", "bin",
                                                "server.ini", "note.txt", "fix.ini"};
  return entries;
}

}  // namespace integration
