/*
 * Gives every end-to-end test its own temporary directory. It holds a client directory, a server
 * directory served by nginx, a record file and an installer plan. Environment variables name these
 * for the launcher and its doubles. Publish writes the old and new release trees to disk and runs
 * zptool publish on them. Tests install a client, publish releases, start zp.exe as window or
 * player, run it to its end, and compare the client with ClientDifferences and the starts with
 * Records.
 */
#include "update_fixture.h"

#include <cstdio>
#include <sstream>

#include "os/files.h"
#include "os/paths.h"

namespace integration {

void UpdateFixture::SetUp() {
  client = dir / "client";
  server = dir / "server";
  recordFile = dir / "records.txt";
  installerPlan = dir / "installer_plan.txt";
  // The operator's small files, which the launcher fetches before it looks for patches.
  dir.Write("server/server.ini", "[Server]\nname=sample server\naddress=127.0.0.1:9000\n");
  dir.Write("server/note.txt", "sample notice\n");
  dir.Write("server/fix.ini", "[Nothing]\r\n");
  dir.Write("runtime/.keep", "");
  dir.Write("scratch/.keep", "");
  // A failing ASSERT in SetUp ends it here, so nothing below it is set up.
  ASSERT_TRUE(nginx.Start(server)) << nginx.Error();

  // These are set in the test's own environment. ProgramRun::Start passes environ on, so zp.exe
  // and everything it starts see them. The game role is played by the recorder, so every start
  // lands in recordFile.
  const std::pair<const char*, std::string> env[] = {
      {"XDG_RUNTIME_DIR", dir / "runtime"}, {"ZP_OPEN_COMMAND", doubles::kRecorder},
      {"ZP_RECORD_FILE", recordFile},       {"ZP_RECORD_EXIT", "0"},
      {"ZP_INSTALLER_PLAN", installerPlan},
  };
  for (const auto& [name, value] : env)
    env_.push_back(std::make_unique<doubles::ScopedEnv>(name, value));

  SampleOptions options;
  options.baseUrl = BaseUrl();
  options.launcher = ZP_EXE;
  options.game = doubles::kRecorder;
  options.zptool = ZPTOOL;
  options.scratch = dir / "scratch";
  releases = std::make_unique<SampleReleases>(options);
}

void UpdateFixture::TearDown() {
  // The logs are printed only for failed tests.
  if (HasFailure()) {
    // What the launcher logged and what it asked the server for tell why a run went wrong.
    std::printf("--- %s/Log/zezaza.log\n%s--- nginx access.log\n%s---\n", client.c_str(),
                os::ReadWholeFile(client + "/Log/zezaza.log").value_or("").c_str(),
                os::ReadWholeFile(nginx.StateDirectory() + "/access.log").value_or("").c_str());
  }
  // Whatever a failed run left running in the temporary directory goes with it.
  KillProcessesBelow(dir.Path());
}

// Release 1.0.3 with sub-version 2 goes to releases/1.0.3.2. A directory that exists is reused as
// it is, so Options changes after its first write do not reach it.
std::string UpdateFixture::ReleaseDirectory(int n, int sub) {
  std::string path = dir / ("releases/" + SampleReleases::Version(n));
  if (sub > 0) path += "." + std::to_string(sub);
  if (!os::IsDirectory(path)) {
    const Tree tree = sub > 0 ? releases->SubVersion(n, sub) : releases->Regular(n);
    // Non-fatal checks keep the path returned, and the failure then shows in zptool's output.
    EXPECT_FALSE(tree.empty()) << "release " << SampleReleases::Version(n) << " was not built";
    EXPECT_TRUE(WriteTree(path, tree)) << path;
  }
  return path;
}

void UpdateFixture::Publish(int n, int sub, bool restart) {
  std::vector<std::string> argv = {ZPTOOL,  "publish", "--root",    server,
                                   "--url", BaseUrl(), "--version", SampleReleases::Version(n)};
  if (restart) argv.push_back("--restart");
  if (sub > 0) {
    argv.push_back("--sub");
    argv.push_back(std::to_string(sub));
  }
  // The base is the previous release for a regular one and release n itself for a sub-version.
  // PublishRegular(2) compares 1.0.1 with 1.0.2, and PublishSubVersion(3, 1) compares 1.0.3 with
  // 1.0.3.1.
  argv.push_back(ReleaseDirectory(sub > 0 ? n : n - 1, 0));
  argv.push_back(ReleaseDirectory(n, sub));
  std::string transcript;
  // A failing ASSERT here ends only this helper, not the calling test.
  ASSERT_TRUE(RunTool(argv, dir.Path(), &transcript)) << transcript;
}

void UpdateFixture::PublishRegular(int n, bool restart) {
  Publish(n, 0, restart);
}

void UpdateFixture::PublishSubVersion(int n, int sub) {
  Publish(n, sub, false);
}

// The installer double is copied, alone, into a staging folder for zptool seed make and into the
// server's packs directory. A tab-separated line of name, check file and exit code is then
// appended to the plan file that ZP_INSTALLER_PLAN names. A missing plan reads as empty, so
// several calls build up one plan.
void UpdateFixture::PublishInstaller(const std::string& name, const std::string& checkFile,
                                     int exitCode) {
  // The seed names every file of the folder it is made from: the installer alone.
  const std::string staging = dir / ("scratch/pack-" + name);
  const std::string program = os::ReadWholeFile(doubles::kInstaller).value_or("");
  ASSERT_FALSE(program.empty());
  ASSERT_TRUE(WriteTree(staging, {{name, program}}));
  ASSERT_TRUE(WriteTree(server + "/packs", {{name, program}}));
  std::string transcript;
  ASSERT_TRUE(
      RunTool({ZPTOOL, "seed", "make", "--out", server + "/packs/zuzod", "--name", name + ".data",
               "--seed", name + ".Seed", "--http", BaseUrl() + "/packs", staging},
              dir.Path(), &transcript))
      << transcript;
  std::string plan = os::ReadWholeFile(installerPlan).value_or("");
  plan.append(name).append("\t").append(checkFile).append("\t");
  plan.append(std::to_string(exitCode)).append("\n");
  ASSERT_TRUE(os::WriteWholeFile(installerPlan, plan));
}

std::string UpdateFixture::ExpansionSection(const std::string& section,
                                            const std::string& installer,
                                            const std::string& checkFile,
                                            const std::string& type) const {
  // For "JDExp" with jd_setup.exe, both ExpUrl and ExpHttpUrl are BaseUrl()/packs/jd_setup.exe.
  // ExpShow is always 1.
  std::string text = "[" + section + "]\r\n";
  text.append("ExpCheckFile=").append(checkFile).append("\r\n");
  text.append("ExpCheckName=").append(section).append(" sample expansion\r\n");
  text.append("ExpUrl=").append(BaseUrl()).append("/packs/").append(installer).append("\r\n");
  text.append("ExpHttpUrl=").append(BaseUrl()).append("/packs/").append(installer);
  text.append("\r\nExpType=").append(type).append("\r\nExpShow=1\r\n");
  return text;
}

void UpdateFixture::InstallClient(const Tree& tree) {
  // An empty tree means a release failed to build.
  ASSERT_FALSE(tree.empty());
  ASSERT_TRUE(WriteTree(client, tree));
}

bool UpdateFixture::StartWindow(ProgramRun& run, int sub, int autoStart) {
  // Sub-version and auto-start go as decimal text, and the run starts in the client directory.
  return run.Start({ZP_EXE, "__only_for_zp_exe__", client, std::to_string(sub),
                    std::to_string(autoStart), "0", "0"},
                   client);
}

bool UpdateFixture::StartPlayer(ProgramRun& run) {
  // The client's own zp.exe with no arguments, as a player starts it.
  return run.Start({client + "/zp.exe"}, client);
}

void UpdateFixture::RunToEnd(ProgramRun& run, bool started) {
  // Takes Start's result so that its error appears in the failure message.
  ASSERT_TRUE(started) << run.Error();
  ASSERT_TRUE(run.Finish()) << "still running\n" << run.Transcript();
}

std::string UpdateFixture::ClientDifferences(const Tree& expected,
                                             std::set<std::string> skip) const {
  // skip is taken by value, so the launcher's own entries are added without touching the caller's
  // set.
  skip.insert(LauncherOwnEntries().begin(), LauncherOwnEntries().end());
  return JoinLines(TreeDifferences(expected, ReadTree(client, skip)));
}

std::vector<std::string> UpdateFixture::ViewLines(const std::string& out, const std::string& kind) {
  // Lines are kept without their prefix. getline splits on "\n" only, so a "\r" would stay on the
  // line.
  const std::string prefix = "[" + kind + "] ";
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

bool UpdateFixture::HasStatus(const std::string& out, const std::string& text) {
  for (const auto& line : ViewLines(out, "status")) {
    // A part of a status line is enough.
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::vector<std::string>> UpdateFixture::Records() const {
  return doubles::ReadRecords(recordFile);
}

}  // namespace integration
