// The part pipeline on a real file: checked parts are written at their offsets, rejected ones
// never reach the disk, and stopping finishes everything already queued.
#include "p2p/fs/part_writer.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/test_support/temp_dir.h"
#include "os/files.h"
#include "p2p/fs/disk_file.h"
#include "p2p/fs/part_stores.h"

namespace {

using p2p::PartIndex;
using p2p::WriteJob;

constexpr std::size_t kPart = 4096;
constexpr p2p::FileIndex kFile(0);  // every test writes one file

TEST(PartWriter, WritesCheckedPartsAndDropsRejectedOnes) {
  testing_support::TempDir dir;
  p2p::DiskFile file;
  int error = 0;
  ASSERT_TRUE(file.Open(dir / "target.bin", error)) << error;
  ASSERT_TRUE(file.Resize(8 * kPart, error)) << error;
  std::mutex lock;
  std::set<std::uint32_t> checked;
  std::set<std::uint32_t> written;
  // Odd parts fail their check.
  p2p::PartWriter writer(
      {&file}, 1 << 20,
      [&](const WriteJob& job) {
        std::lock_guard<std::mutex> hold(lock);
        checked.insert(job.part.value);
        return job.part.value % 2 == 0;
      },
      [&](const WriteJob& job, bool ok, int, std::uint32_t) {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_TRUE(ok);
        written.insert(job.part.value);
      });
  for (std::uint32_t p = 0; p < 8; ++p) {
    ASSERT_TRUE(writer.Queue(
        {kFile, PartIndex(p), p * kPart, std::string(kPart, static_cast<char>('a' + p))}));
  }
  writer.Stop();  // checks and writes what is queued first
  EXPECT_EQ(writer.Pending(), 0u);
  EXPECT_EQ(checked, (std::set<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(written, (std::set<std::uint32_t>{0, 2, 4, 6}));
  const auto bytes = os::ReadWholeFile(dir / "target.bin");
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 8 * kPart);
  for (std::uint32_t p = 0; p < 8; ++p) {
    const char want = p % 2 == 0 ? static_cast<char>('a' + p) : '\0';
    EXPECT_EQ(bytes->substr(p * kPart, kPart), std::string(kPart, want)) << p;
  }
  // Buffers of finished parts come back empty, with their room, for the next part.
  const std::string spare = writer.Spare();
  EXPECT_TRUE(spare.empty());
  EXPECT_GE(spare.capacity(), kPart);
  EXPECT_FALSE(writer.Queue({kFile, PartIndex(0), 0, std::string(kPart, 'z')}));  // stopped
}

TEST(PartWriter, RefusesPastTheLimitAndWaitsForItToDrain) {
  testing_support::TempDir dir;
  p2p::DiskFile file;
  int error = 0;
  ASSERT_TRUE(file.Open(dir / "target.bin", error)) << error;
  std::atomic<bool> open{false};
  // The check holds the first part until the test lets it go, so the queue stays full.
  p2p::PartWriter writer(
      {&file}, 2 * kPart,
      [&](const WriteJob&) {
        while (!open)
          std::this_thread::yield();
        return true;
      },
      [](const WriteJob&, bool, int, std::uint32_t) {});
  ASSERT_TRUE(writer.Queue({kFile, PartIndex(0), 0, std::string(kPart, 'a')}));
  ASSERT_TRUE(writer.Queue({kFile, PartIndex(1), kPart, std::string(kPart, 'b')}));
  EXPECT_FALSE(writer.Queue({kFile, PartIndex(2), 2 * kPart, std::string(kPart, 'c')}));
  EXPECT_EQ(writer.Pending(), 2 * kPart);
  writer.WaitBelow(kPart, 10);  // nothing drains while the check is held: the wait runs out
  EXPECT_EQ(writer.Pending(), 2 * kPart);
  open = true;
  writer.WaitBelow(1, 60000);
  EXPECT_EQ(writer.Pending(), 0u);
  writer.Stop();
  EXPECT_EQ(os::ReadWholeFile(dir / "target.bin"),
            std::string(kPart, 'a') + std::string(kPart, 'b'));
}

// A store that refuses a write (a full disk): the part is reported failed with the store's
// error, the parts around it are written, and nothing stays pending.
TEST(PartWriter, AFailedWriteIsReportedWithItsError) {
  p2p::MemoryPartStore store(3 * kPart);  // room for three parts of four
  std::mutex lock;
  std::vector<std::pair<std::uint32_t, int>> failed;
  p2p::PartWriter writer(
      {&store}, 1 << 20, [](const WriteJob&) { return true; },
      [&](const WriteJob& job, bool ok, int error, std::uint32_t) {
        std::lock_guard<std::mutex> hold(lock);
        if (!ok) failed.emplace_back(job.part.value, error);
      });
  for (std::uint32_t p = 0; p < 4; ++p)
    ASSERT_TRUE(writer.Queue({kFile, PartIndex(p), p * kPart, std::string(kPart, 'a' + p)}));
  writer.Stop();
  EXPECT_EQ(writer.Pending(), 0u);
  EXPECT_EQ(failed, (std::vector<std::pair<std::uint32_t, int>>{{3, ENOSPC}}));
  EXPECT_EQ(store.Bytes(),
            std::string(kPart, 'a') + std::string(kPart, 'b') + std::string(kPart, 'c'));
}

}  // namespace
