// The stage of the end-to-end runs: a real nginx serving the operator's files and the releases
// published on it with zptool, a sample client directory, and zp.exe run on it as a separate
// process with its console view on pipes. Everything lives in one temporary directory; the
// mutex files of the launchers (XDG_RUNTIME_DIR) too, so runs never meet a real client.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/test_support/temp_dir.h"
#include "doubles/doubles.h"
#include "doubles/nginx_server.h"
#include "program_run.h"
#include "sample_client.h"

namespace integration {

class UpdateFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Publishes release n, made from release n - 1, on the server (archive, torrent, seed and the
  // patch list record; with `restart` the list asks for a launcher restart after it).
  void PublishRegular(int n, bool restart = false);
  // Publishes the sub-version `sub` of release n beside n's archive.
  void PublishSubVersion(int n, int sub);
  // Publishes the installer double as the pack installer `name` below packs/ (its torrent and
  // seed below packs/zuzod/, where the launcher looks for them) and plans what it does when run:
  // create `checkFile` in its current directory and exit 0, or exit with `exitCode`.
  void PublishInstaller(const std::string& name, const std::string& checkFile, int exitCode);
  // The update.ini section that configures the expansion `section` with that installer.
  std::string ExpansionSection(const std::string& section, const std::string& installer,
                               const std::string& checkFile, const std::string& type) const;

  // Writes `tree` as the client directory (which must not exist yet).
  void InstallClient(const Tree& tree);

  // zp.exe in window mode on the client, as the bootstrap copy is started.
  bool StartWindow(ProgramRun& run, int sub = -1, int autoStart = 0);
  // The player's start: the client's own zp.exe without arguments, in the client directory.
  bool StartPlayer(ProgramRun& run);
  // Starts and waits for the end of everything that shares the run's output.
  void RunToEnd(ProgramRun& run, bool started);

  // The client without the launcher's own entries (and the extra top-level names in `skip`)
  // compared with `expected`; one line per difference.
  std::string ClientDifferences(const Tree& expected, std::set<std::string> skip = {}) const;

  // The texts of the console view's lines of one kind ("status", "patch", ...), in order.
  static std::vector<std::string> ViewLines(const std::string& out, const std::string& kind);
  // Whether some "[status]" line of the output contains `text`.
  static bool HasStatus(const std::string& out, const std::string& text);

  // The programs the doubles recorded (zp_recorder as the game client and the help opener).
  std::vector<std::vector<std::string>> Records() const;

  // "http://127.0.0.1:<port>" of the server.
  std::string BaseUrl() const { return nginx.Url(""); }

  testing_support::TempDir dir;
  doubles::NginxServer nginx;
  std::string client;
  std::string server;
  std::string recordFile;
  std::string installerPlan;
  std::unique_ptr<SampleReleases> releases;

 private:
  std::string ReleaseDirectory(int n, int sub);
  void Publish(int n, int sub, bool restart);

  std::vector<std::unique_ptr<doubles::ScopedEnv>> env_;
};

}  // namespace integration
