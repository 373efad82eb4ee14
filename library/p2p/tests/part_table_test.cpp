#include "p2p/parts/part_table.h"

#include <gtest/gtest.h>

namespace {

using p2p::PartIndex;

constexpr p2p::FileIndex F(std::uint32_t position) {
  return p2p::FileIndex(position);
}
using p2p::PartState;
using p2p::PartTable;

TEST(PartTable, RunsStartAtTheWindowAndStopAtTenOrAtTheEnd) {
  PartTable table({25});
  EXPECT_EQ(table.SetHttpBegin(F(0), 25 * 3 + 20), 20u);  // begin mod n
  auto run = table.Allocate(F(0));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->first, PartIndex(20));
  EXPECT_EQ(run->count, 5u);  // 20..24: a run never wraps past the file's end
  run = table.Allocate(F(0));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->first, PartIndex(0));
  EXPECT_EQ(run->count, PartTable::kMaxRun);
  run = table.Allocate(F(0));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->first, PartIndex(10));
  EXPECT_EQ(run->count, 10u);
  EXPECT_FALSE(table.Allocate(F(0)));  // everything is being fetched
  // A failed fetch returns its parts; a held part splits a run.
  table.ResetFetching();
  table.Set(F(0), PartIndex(22), PartState::kComplete);
  run = table.Allocate(F(0));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->first, PartIndex(20));
  EXPECT_EQ(run->count, 2u);
}

TEST(PartTable, FilesAreTriedFromTheChosenOneAndEmptyFilesSkipped) {
  PartTable table({3, 0, 2});
  auto run = table.Allocate(F(1));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->file, F(2));
  EXPECT_EQ(run->count, 2u);
  run = table.Allocate(F(1));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->file, F(0));
  for (std::uint32_t p = 0; p < 3; ++p)
    table.Set(F(0), PartIndex(p), PartState::kVerified);
  table.Set(F(2), PartIndex(0), PartState::kComplete);
  table.Set(F(2), PartIndex(1), PartState::kComplete);
  EXPECT_FALSE(table.Allocate(F(0)));
}

TEST(PartTable, PriorityRangesAreTakenBeforeTheWindows) {
  using p2p::PriorityRange;
  PartTable table({30, 20});
  table.SetHttpBegin(F(0), 0);
  table.Set(F(1), PartIndex(5), PartState::kComplete);
  table.Set(F(1), PartIndex(6), PartState::kVerified);
  EXPECT_FALSE(table.AddPriority({F(1), PartIndex(5), PartIndex(6)}));    // already held: not added
  EXPECT_FALSE(table.AddPriority({F(1), PartIndex(19), PartIndex(20)}));  // past the file's end
  EXPECT_EQ(table.PriorityCount(), 0u);
  ASSERT_TRUE(table.AddPriority({F(1), PartIndex(4), PartIndex(17)}));
  ASSERT_TRUE(table.AddPriority({F(0), PartIndex(25), PartIndex(26)}));
  // The first range in the order added, its held parts skipped, at most ten and never past its
  // last part; then the next range; then the window of the file tried first.
  const struct {
    std::uint32_t file;
    std::uint32_t first;
    std::uint32_t count;
  } expected[] = {{1, 4, 1}, {1, 7, 10}, {1, 17, 1}, {0, 25, 2}, {0, 0, 10}};
  for (const auto& e : expected) {
    const auto run = table.Allocate(F(0));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->file, F(e.file)) << e.first;
    EXPECT_EQ(run->first, PartIndex(e.first));
    EXPECT_EQ(run->count, e.count) << e.first;
    EXPECT_EQ(run->priority, e.first != 0) << e.first;  // the last run is the window's
  }
  // A failed fetch inside a range puts its parts back first in line.
  table.Set(F(1), PartIndex(9), PartState::kMissing);
  auto run = table.Allocate(F(0));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->file, F(1));
  EXPECT_EQ(run->first, PartIndex(9));
  EXPECT_EQ(run->count, 1u);
  // Held ranges leave the list.
  for (std::uint32_t p = 4; p <= 17; ++p)
    table.Set(F(1), PartIndex(p), PartState::kComplete);
  table.Set(F(0), PartIndex(25), PartState::kComplete);
  table.Set(F(0), PartIndex(26), PartState::kComplete);
  run = table.Allocate(F(0));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->file, F(0));
  EXPECT_EQ(run->first, PartIndex(10));
  EXPECT_EQ(table.PriorityCount(), 0u);
}

TEST(PartTable, ClaimTakesAPartOnceAndReleaseLeavesDeliveredParts) {
  const struct {
    PartState before;
    bool claimed;
    PartState afterRelease;  // Release on the state as it was
  } cases[] = {
      {PartState::kMissing, true, PartState::kMissing},
      {PartState::kFetching, true, PartState::kMissing},
      {PartState::kReceived, false, PartState::kReceived},
      {PartState::kVerified, false, PartState::kVerified},
      {PartState::kComplete, false, PartState::kComplete},
  };
  for (const auto& c : cases) {
    PartTable table({1});
    table.Set(F(0), PartIndex(0), c.before);
    table.Release(F(0), PartIndex(0));
    EXPECT_EQ(table.State(F(0), PartIndex(0)), c.afterRelease) << static_cast<int>(c.before);
    table.Set(F(0), PartIndex(0), c.before);
    EXPECT_EQ(table.Claim(F(0), PartIndex(0)), c.claimed) << static_cast<int>(c.before);
    EXPECT_EQ(table.State(F(0), PartIndex(0)), c.claimed ? PartState::kReceived : c.before);
  }
  // A received part is neither allocated nor taken back by a reset.
  PartTable table({2});
  ASSERT_TRUE(table.Claim(F(0), PartIndex(0)));
  table.ResetFetching();
  EXPECT_EQ(table.State(F(0), PartIndex(0)), PartState::kReceived);
  const auto run = table.Allocate(F(0));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->first, PartIndex(1));
  EXPECT_EQ(run->count, 1u);
}

}  // namespace
