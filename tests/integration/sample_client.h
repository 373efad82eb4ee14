// Sample client trees for the end-to-end runs: the installed client 1.0.0, the releases 1.0.1 to
// 1.0.4 made from it and a sub-version layer, each a map of files, written to disk for zptool
// and compared with what the launcher leaves in the client directory.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace integration {

// Relative path ("/"-separated) to bytes.
using Tree = std::map<std::string, std::string>;

// Writes every file of `tree` below `directory`; programs ("*.exe") are made executable.
bool WriteTree(const std::string& directory, const Tree& tree);
// The files below `directory`, without the top-level entries named in `skip`.
Tree ReadTree(const std::string& directory, const std::set<std::string>& skip = {});
// One line per difference ("missing", "unexpected", "differs"); empty when the trees are equal.
std::vector<std::string> TreeDifferences(const Tree& expected, const Tree& actual);
std::string JoinLines(const std::vector<std::string>& lines);
// Whether the file at `path` exists and holds exactly `bytes` (programs and archives are too big
// to print when they differ).
bool FileHolds(const std::string& path, const std::string& bytes);

// Bytes that change from place to place, so they hardly compress and an archive holding them
// is as big as they are.
std::string Noise(std::size_t size, unsigned seed);

struct SampleOptions {
  std::string baseUrl;         // "http://127.0.0.1:port": the server files and the patch list
  std::string launcher;        // the path of zp.exe, installed in the client
  std::string game;            // the path of the game double, installed as zltab.exe and zlmain.exe
  std::string zptool;          // builds the packages
  std::string scratch;         // a directory for package sources
  std::string extraUpdateIni;  // more sections for update.ini (expansions)
  std::size_t bigFileSize = 1300 * 1024;  // the file that 1.0.1 adds: above one download part
};

class SampleReleases {
 public:
  explicit SampleReleases(SampleOptions options) : options_(std::move(options)) {}

  // Changes made here apply to the releases built afterwards (the first Regular() call builds
  // them all up to the one asked for).
  SampleOptions& Options() { return options_; }

  static constexpr int kNewest = 4;
  static std::string Version(int n) { return "1.0." + std::to_string(n); }
  // The archive of release n on the server ("patch1.0.n.zr").
  static std::string Archive(int n) { return "patch" + Version(n) + ".zr"; }

  // Release 1.0.n, n from 0 (the installed client) to kNewest:
  //  1.0.1 adds a file over 1 MB and changes a text file;
  //  1.0.2 changes a package (an entry changed, one added) and the launcher, adds a file;
  //  1.0.3 deletes a file, changes a few KB inside the big file and a vmres package;
  //  1.0.4 changes another classic file (released after the sub-version of 1.0.3).
  // Empty when a package could not be built (the failure is reported to the test).
  const Tree& Regular(int n);
  // Sub-version `sub` on top of release n: changes a package and a text file that n has, and
  // records SubVersion in update.ini.
  Tree SubVersion(int n, int sub);

  // update.ini as a release writes it. FixVersion is 5 in every release: an update sets it to
  // 0, which shows that the launcher wrote it.
  std::string UpdateIni(int n, int sub) const;

 private:
  Tree Build(int n);
  std::string Package(const Tree& entries);

  SampleOptions options_;
  std::map<int, Tree> releases_;
  int packages_ = 0;
};

// What the client holds after an update to `release` by the launcher: the release, with the
// FixVersion that the launcher resets after applying patches.
Tree AfterUpdate(Tree release);

// Top-level entries of a client that are not the release's: the launcher's logs, its downloads
// and its copies in bin (launcher, downloader), and the server list, notice and fix file that
// it fetches on every run.
const std::set<std::string>& LauncherOwnEntries();

}  // namespace integration
