// zp.exe run as a real process in temporary client directories.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/test_support/temp_dir.h"
#include "core/client_directory.h"
#include "doubles/doubles.h"
#include "http/plain_fetch.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/process.h"
#include "scripted_server.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using testing_support::TempDir;

struct ZpRun {
  int exitCode;
  std::string output;
};

// Runs zp.exe in `cwd` with the arguments (already quoted for the shell), output captured.
ZpRun RunZp(const TempDir& scratch, const std::string& cwd, const std::string& args,
            const std::string& env = "") {
  const std::string out = scratch / "zp-output.txt";
  const std::string command = "cd '" + cwd + "' && XDG_RUNTIME_DIR='" + scratch.Path() + "' " +
                              env + " '" ZP_EXE "' " + args + " >'" + out + "' 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, scratch.Read("zp-output.txt")};
}

void WriteClient(const TempDir& dir, const std::string& version, const std::string& sub = "") {
  const std::string prefix = sub.empty() ? "" : sub + "/";
  // The window mode runs an update: every server address refuses at once, so no test reaches
  // out to the operator's servers.
  dir.Write(
      prefix + "update.ini",
      "[Setting]\r\nVersion=" + version +
          "\r\nUpdateURL=http://127.0.0.1:1/patch_list.txt\r\n"
          "ServerList=http://127.0.0.1:1/server.ini\r\nNoteFile=http://127.0.0.1:1/note.txt\r\n");
  for (const char* name : app::ClassicProbeFiles()) {
    dir.Write(prefix + name, "x");
  }
}

TEST(Startup, RefusesADirectoryWithoutAVersion) {
  for (const char* content :
       {"", "[Setting]\r\nVersion=1.2\r\n", "[Setting]\r\nVersion=0.0.0\r\n"}) {
    TempDir scratch, client;
    if (*content) client.Write("update.ini", content);
    const ZpRun run = RunZp(scratch, client.Path(), "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.output, HasSubstr("当前目录不是《ZerulanONLINE》目录")) << content;
    EXPECT_THAT(run.output, HasSubstr("温馨提示"));
    // The bootstrap log holds the header only.
    const std::string log = client.Read("Log/pre_zezaza.log");
    EXPECT_THAT(log, HasSubstr("] Filename: pre_zezaza.log\r\n"));
    EXPECT_EQ(log.find("\r\n"), log.size() - 2) << log;
    EXPECT_FALSE(client.Exists("bin"));
  }
}

TEST(Startup, WindowModeSetsTheClientDirectoryAndLogs) {
  // The refused addresses make the update's plain fetch try its fallback port, which tests in
  // other processes serve while they hold this lock.
  http_testing::FixedPortLock fallbackPort(http::kFallbackPort);
  TempDir scratch, client, elsewhere;
  WriteClient(client, "1.0.9");
  // The window process may start anywhere; the client directory comes from token 1, written with
  // doubled and backward separators here.
  std::string odd = client.Path();
  odd.insert(1, "/");
  odd += "\\\\";
  elsewhere.Write("update.ini", "[Setting]\r\nVersion=1.0.0\r\n");
  ZpRun run = RunZp(scratch, elsewhere.Path(), "__only_for_zp_exe__ '" + odd + "' -1 0 0 0");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::string log = client.Read("Log/zezaza.log");
  EXPECT_THAT(log, HasSubstr("] [ZEzazaTool] 客户端路径: " + client.Path() + "/\r\n"));
  EXPECT_THAT(log, HasSubstr("] [ZEzazaTool] 客户端类型: 1\r\n"));
  EXPECT_FALSE(elsewhere.Exists("Log/zezaza.log"));

  // A directory with a blank arrives quoted in the command-line text.
  WriteClient(client, "1.0.9", "my client");
  run = RunZp(scratch, elsewhere.Path(),
              "__only_for_zp_exe__ '" + client.Path() + "/my client' -1 0 0 0");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  log = client.Read("my client/Log/zezaza.log");
  EXPECT_THAT(log, HasSubstr("客户端路径: " + client.Path() + "/my client/\r\n"));
}

// The bootstrap copies "zp.exe" of the client directory into bin and starts the copy. Here the
// client's zp.exe is the recorder, so the test sees the exact command line the copy got.
class BootstrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteClient(client_, "1.0.9");
    client_.Write("zp.exe", os::ReadWholeFile(doubles::kRecorder).value_or(""));
    ::chmod((client_ / "zp.exe").c_str(), 0755);
  }
  std::vector<std::vector<std::string>> RunAndRecord(const std::string& args,
                                                     const std::string& env = "") {
    const std::string record = scratch_ / "record.txt";
    RunZp(scratch_, client_.Path(), args, "ZP_RECORD_FILE='" + record + "' " + env);
    return doubles::WaitForRecords(record, 1);
  }
  TempDir scratch_, client_;
};

TEST_F(BootstrapTest, CopiesItselfIntoBinAndStartsTheCopy) {
  const auto records = RunAndRecord("");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (std::vector<std::string>{client_.Path(), "__only_for_zp_exe__",
                                                  client_.Path(), "-1", "0", "0", "0"}));
  EXPECT_EQ(client_.Read("bin/zp.exe"), client_.Read("zp.exe"));
  EXPECT_THAT(client_.Read("Log/pre_zezaza.log"), HasSubstr("] [ZEzazaTool] 正在启动程序\r\n"));
}

TEST_F(BootstrapTest, PassesTheSwitchNumbersOn) {
  const auto records = RunAndRecord("__zl_switch__ 3 9 258");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (std::vector<std::string>{client_.Path(), "__only_for_zp_exe__",
                                                  client_.Path(), "3", "2", "258", "0"}));
}

TEST_F(BootstrapTest, FallsBackToAFolderOfOursInTheTemporaryFolder) {
  // A folder where the copy should go: it can be neither replaced nor read as a program.
  ::mkdir((client_ / "bin").c_str(), 0755);
  ::mkdir((client_ / "bin/zp.exe").c_str(), 0755);
  const std::string own = "zerulan-" + std::to_string(::getuid());
  const struct {
    const char* what;
    void (*prepare)(const TempDir& temp, const std::string& own);
    std::string folder;
  } cases[] = {
      {"nothing there yet", [](const TempDir&, const std::string&) {}, own},
      {"a link in its place",
       [](const TempDir& temp, const std::string& own) {
         ::mkdir((temp / "elsewhere").c_str(), 0755);
         ASSERT_EQ(::symlink((temp / "elsewhere").c_str(), (temp / own).c_str()), 0);
       },
       own + "-1"},
      {"a file in its place",
       [](const TempDir& temp, const std::string& own) { temp.Write(own, "not a folder"); },
       own + "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir temp;
    c.prepare(temp, own);
    std::filesystem::remove(scratch_ / "record.txt");
    const auto records = RunAndRecord("", "TMPDIR='" + temp.Path() + "'");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][1], "__only_for_zp_exe__");
    EXPECT_EQ(temp.Read(c.folder + "/zp.exe"), client_.Read("zp.exe"));
    struct stat st {};
    ASSERT_EQ(::lstat((temp / c.folder).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Nothing was put in the temporary folder itself, nor through the link.
    EXPECT_FALSE(std::filesystem::exists(temp / "zp.exe"));
    EXPECT_FALSE(std::filesystem::exists(temp / "elsewhere/zp.exe"));
  }
}

TEST(Startup, BootstrapCopyRunsTheWindowMode) {
  http_testing::FixedPortLock fallbackPort(http::kFallbackPort);
  TempDir scratch, client;
  WriteClient(client, "1.0.9");
  client.Write("zp.exe", os::ReadWholeFile(ZP_EXE).value_or(""));
  ::chmod((client / "zp.exe").c_str(), 0755);
  RunZp(scratch, client.Path(), "");
  // The window process runs on after the bootstrap ended.
  std::string log;
  for (int i = 0; i < 1000 && log.find("客户端类型") == std::string::npos; ++i) {
    os::SleepMs(10);
    log = client.Read("Log/zezaza.log");
  }
  EXPECT_THAT(log, HasSubstr("客户端路径: " + client.Path() + "/\r\n"));
  EXPECT_THAT(log, HasSubstr("客户端类型: 1\r\n"));
  // Its update run ends on its own (every address refuses); the lock is held until then.
  const std::string copy = client / "bin/zp.exe";
  const auto copyRunning = [&] {
    for (const auto& process : os::ListProcesses())
      if (process.executablePath == copy) return true;
    return false;
  };
  for (int i = 0; i < 3000 && copyRunning(); ++i)
    os::SleepMs(10);
  EXPECT_FALSE(copyRunning());
}

TEST(Startup, MalformedWindowArgumentsAreRefused) {
  TempDir scratch, client;
  WriteClient(client, "1.0.9");
  const ZpRun run = RunZp(scratch, client.Path(), "__only_for_zp_exe__ '\"/x/y\"' -1 0 0");
  EXPECT_THAT(run.output, HasSubstr("请使用zp.exe启动游戏"));
  EXPECT_FALSE(client.Exists("Log/zezaza.log"));
}

TEST(Startup, PlatformUpdateLogsIntoZezazaOnly) {
  TempDir scratch, client;
  WriteClient(client, "1.0.9");
  RunZp(scratch, client.Path(), "--vgp_update 4321");
  EXPECT_TRUE(client.Exists("Log/zezaza.log"));
  EXPECT_FALSE(client.Exists("Log/pre_zezaza.log"));
}

TEST(Startup, TestServersCopyTheirPatchListAddress) {
  struct Case {
    const char* args;
    const char* innerTest;
    bool copied;
  };
  const Case cases[] = {
      {"___only__for_zrq__autorun__game___ 1 0", "1", true},
      {"___only__for_zrq__autorun__game___ 1 0", "2", false},  // even: not a test server
      {"", "1", false},                                        // no auto-run code
      {"__zl_switch__ 0 1 65537", "3", true},
  };
  for (const auto& c : cases) {
    TempDir scratch, client;
    WriteClient(client, "1.0.9");
    client.Write("zr1.ini", std::string("[Net]\r\ninner_test=") + c.innerTest +
                                "\r\n[Setting]\r\nUpdateURL=http://test.example/list.txt?\r\n");
    RunZp(scratch, client.Path(), c.args);
    const std::string updateIni = client.Read("update.ini");
    EXPECT_EQ(updateIni.find("UpdateURL=http://test.example/list.txt?") != std::string::npos,
              c.copied)
        << c.args << " inner_test=" << c.innerTest << "\n"
        << updateIni;
  }
}

}  // namespace
