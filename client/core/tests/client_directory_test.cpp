/*
 * Tests NormalizeDirectory, DetectClientType and StartProcessInClientDir against temporary client
 * directories set up by ClientDirTest. Sequence replaces the random source so each classic probe
 * draws known indices. kClassic repeats the library's classic list in the same order, which the
 * index-based cases depend on. The start test runs a recorder program with ZP_RECORD_FILE set to
 * check the working directory and arguments that each started run saw.
 */
#include "core/client_directory.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "client_dir_fixture.h"
#include "core/startup_state.h"
#include "core/user_prompt.h"
#include "doubles/doubles.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/process.h"

namespace {

TEST(NormalizeDirectory, CollapsesSeparatorRuns) {
  struct Case {
    const char* path;
    bool addTrailing;
    const char* expected;
  };
  const Case cases[] = {
      {"D://games\\\\client", true, "D:/games/client/"},
      {"D://games\\\\client", false, "D:/games/client"},
      {"/srv/client/", false, "/srv/client/"},
      {"/srv/client\\/\\", false, "/srv/client/"},
      {"/srv/client\\/\\", true, "/srv/client/"},
      {"//srv", true, "/srv/"},
      {"", true, ""},
      {"", false, ""},
      {"rel\\dir", true, "rel/dir/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::NormalizeDirectory(c.path, c.addTrailing), c.expected) << c.path;
  }
}

// The order must match the library's list: the random cases rely on index 14 being shape.wd7 and
// index 20 being wzife.wd1.
const std::vector<std::string> kClassic = {
    "addon.wdf", "atom.wdf",  "firework.wdf", "item.wdf",   "magic.wdf", "mapani.wdf", "music.wdf",
    "shape.wdf", "shape.wd1", "shape.wd2",    "shape.wd3",  "shape.wd4", "shape.wd5",  "shape.wd6",
    "shape.wd7", "smap.wdf",  "sound.wdf",    "waddon.wdf", "misc.wdf",  "wzife.wdf",  "wzife.wd1"};

// Returns the given numbers in turn, then repeats the last.
app::ProbeRandom Sequence(std::vector<int> values) {
  // The state is shared so that every copy of the returned function advances one counter; the
  // probe copies its source before drawing.
  auto state = std::make_shared<std::pair<std::vector<int>, std::size_t>>(std::move(values), 0);
  return [state] {
    auto& [v, i] = *state;
    // Past the end, the index is held at the last value, so Sequence({35}) yields 35 on every
    // draw.
    const int value = v[std::min(i, v.size() - 1)];
    ++i;
    return value;
  };
}

class ClientTypeTest : public app_testing::ClientDirTest {
 protected:
  void WriteClassic(const std::string& except = "") {
    for (const auto& name : kClassic) {
      if (name != except) dir_.Write(name, "x");
    }
  }
  void WriteVm(const std::string& except = "") {
    for (const char* name : {"scene.wdf", "mapani.wdf", "smap.wdf"}) {
      if (name != except) dir_.Write(std::string("vmres/") + name, "x");
    }
  }
};

TEST_F(ClientTypeTest, FlagsForTheSetsPresent) {
  // An empty directory has neither set and gives 0.
  EXPECT_EQ(app::DetectClientType(dir_.Path()), 0);
  WriteVm();
  EXPECT_EQ(app::DetectClientType(dir_.Path()), app::kVmResources);
  WriteClassic();
  EXPECT_EQ(app::DetectClientType(dir_.Path()), app::kClassicResources | app::kVmResources);
}

TEST_F(ClientTypeTest, VmProbeChecksAllThreeFiles) {
  WriteVm("smap.wdf");
  // With only three files the vm probe opens all of them whatever is drawn, so one missing file
  // fails it.
  EXPECT_EQ(app::DetectClientType(dir_.Path(), Sequence({0})), 0);
}

TEST_F(ClientTypeTest, ClassicProbeChecksFiveRandomFiles) {
  // shape.wd7 is index 14: missing it only matters when a draw lands on it.
  WriteClassic("shape.wd7");
  // Draws 0 to 4 pick the first five names, all present, so the missing index 14 is never opened.
  EXPECT_EQ(app::DetectClientType(dir_.Path(), Sequence({0, 1, 2, 3, 4})), app::kClassicResources);
  EXPECT_EQ(app::DetectClientType(dir_.Path(), Sequence({0, 1, 2, 3, 14})), 0);
  // rand() % 21: 35 selects index 14 as well.
  EXPECT_EQ(app::DetectClientType(dir_.Path(), Sequence({35})), 0);
  // Repeats are allowed: five draws of one present file pass.
  EXPECT_EQ(app::DetectClientType(dir_.Path(), Sequence({20, 20, 20, 20, 20})),
            app::kClassicResources);
}

TEST_F(ClientTypeTest, FileNamesInAnyCase) {
  for (const auto& name : kClassic) {
    std::string upper = name;
    for (char& c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    dir_.Write(upper, "x");
  }
  // Mixed case in both the folder and the file names still matches.
  dir_.Write("VMRES/Scene.wdf", "x");
  dir_.Write("VMRES/MapAni.wdf", "x");
  dir_.Write("VMRES/SMAP.WDF", "x");
  EXPECT_EQ(app::DetectClientType(dir_.Path()), app::kClassicResources | app::kVmResources);
}

class StartProcessTest : public app_testing::ClientDirTest {};

TEST_F(StartProcessTest, StartsTheClientsProgramInTheClientDirectory) {
  const std::string record = dir_ / "record.txt";
  doubles::ScopedEnv recordFile("ZP_RECORD_FILE", record);
  // The client's program is a recorder under the client's own name.
  const std::string program = os::ReadWholeFile(ZP_RECORDER).value_or("");
  ASSERT_FALSE(program.empty());
  dir_.Write("zltab.exe", program);
  ::chmod((dir_ / "zltab.exe").c_str(), 0755);

  // The quoted "a b" must reach the program as one argument; each record starts with the working
  // directory the run saw.
  ASSERT_TRUE(app::StartProcessInClientDir("zltab.exe", "4321 \"a b\""));
  ASSERT_TRUE(app::StartProcessInClientDir("zltab.exe"));
  // A program absent from the client directory cannot start, so the call returns false.
  EXPECT_FALSE(app::StartProcessInClientDir("missing.exe", "x"));

  // The two runs may finish in either order.
  using Record = std::vector<std::string>;
  EXPECT_THAT(
      doubles::WaitForRecords(record, 2),
      testing::UnorderedElementsAre(Record{dir_.Path(), "4321", "a b"}, Record{dir_.Path()}));
}

}  // namespace
