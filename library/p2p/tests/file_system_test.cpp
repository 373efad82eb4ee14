// FileSystem in-process: the seed in the state folder, parts handed in as the HTTP threads do,
// and what it leaves on disk.
#include "p2p/fs/file_system.h"

#include <chrono>
#include <thread>

#include "download_fixture.h"
#include "p2p/config/config_service.h"
#include "service_rig.h"

namespace {

using download_testing::EntryFor;
using download_testing::kPartSize;

// The configuration and file services of one download, wired as the program wires them; the
// services' report lines go to a recording channel.
struct FileSystemRig : ::testing::Test {
  testing_support::TempDir dir;
  p2p_test::ServiceRig rig;
  p2p::ConfigService* config = nullptr;
  p2p::FileSystem* fileSystem = nullptr;
  std::string content = testing_support::PatternBytes(5 * kPartSize + 10, 7);

  void SetUp() override {
    p2p::ConfigRecord record = p2p::MakeConfigRecord(p2p::DefaultStartParams(1, 0));
    record.params.dir = dir / "download/";
    record.params.torrent = "zl.torrent";
    record.deleteDownloadInfo = true;
    config = rig.Add<p2p::IConfigService>("ConfigService",
                                          std::make_unique<p2p::ConfigService>(record, rig.shell));
    fileSystem = rig.Add<p2p::IFileSystemService>("FileSystemService",
                                                  std::make_unique<p2p::FileSystem>(rig.shell));
    ASSERT_EQ(fileSystem->Start(), olvan::Result::kDone);

    p2p::Seed seed;
    seed.files.push_back(EntryFor(1, "data\\file.bin", content));
    dir.Write("download/P2PUpdater_Info/zl.Seed", p2p::BuildSeed(seed));
  }

  // Hands every part in and waits until all are written.
  void DeliverAll() {
    const p2p::FileIndex file(0);
    const p2p::SeedEntry& entry = fileSystem->RegisteredSeed()->files[file];
    for (const p2p::PartIndex p : entry.parts.Indices()) {
      const p2p::SeedPart& part = entry.parts[p];
      ASSERT_EQ(fileSystem->BufferAndVerify(file, p, content.substr(part.start, part.length)),
                p2p::SubmitResult::kOk);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fileSystem->Counters().completeBytes < content.size() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(fileSystem->Counters().completeBytes, content.size());
  }
};

// The completion deletes the state files while parts written since the last save still mark the
// resume state as changed: neither the next save tick nor the stop may write it back.
TEST_F(FileSystemRig, DeletedStateFilesStayDeletedThroughLaterSavesAndTheStop) {
  ASSERT_TRUE(fileSystem->RegisterFiles());
  DeliverAll();
  ASSERT_TRUE(os::ReadWholeFile(fileSystem->DownloadInfoDataFilePath()));

  fileSystem->DeleteStateFiles();
  fileSystem->Update();
  fileSystem->Stop();

  EXPECT_EQ(os::ReadWholeFile(dir / "download/data/file.bin"), content);
  for (const std::string& path : {fileSystem->DownloadInfoDataFilePath(),
                                  fileSystem->SeedFilePath(), fileSystem->SeedFilePathPast()})
    EXPECT_FALSE(os::ReadWholeFile(path)) << path;
}

}  // namespace
