#include "p2p/engine/part_table.h"

#include <gtest/gtest.h>

namespace {

using p2p::PartIndex;
using p2p::PartState;
using p2p::PartTable;

TEST(PartTable, RunsStartAtTheWindowAndStopAtTenOrAtTheEnd) {
  PartTable table({25});
  EXPECT_EQ(table.SetHttpBegin(0, 25 * 3 + 20), 20u);  // begin mod n
  auto run = table.Allocate(0);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->first, PartIndex(20));
  EXPECT_EQ(run->count, 5u);  // 20..24: a run never wraps past the file's end
  run = table.Allocate(0);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->first, PartIndex(0));
  EXPECT_EQ(run->count, PartTable::kMaxRun);
  run = table.Allocate(0);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->first, PartIndex(10));
  EXPECT_EQ(run->count, 10u);
  EXPECT_FALSE(table.Allocate(0));  // everything is being fetched
  // A failed fetch returns its parts; a held part splits a run.
  table.ResetFetching();
  table.Set(0, PartIndex(22), PartState::kComplete);
  run = table.Allocate(0);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->first, PartIndex(20));
  EXPECT_EQ(run->count, 2u);
}

TEST(PartTable, FilesAreTriedFromTheChosenOneAndEmptyFilesSkipped) {
  PartTable table({3, 0, 2});
  auto run = table.Allocate(1);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->file, 2u);
  EXPECT_EQ(run->count, 2u);
  run = table.Allocate(1);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->file, 0u);
  for (std::uint32_t p = 0; p < 3; ++p)
    table.Set(0, PartIndex(p), PartState::kVerified);
  table.Set(2, PartIndex(0), PartState::kComplete);
  table.Set(2, PartIndex(1), PartState::kComplete);
  EXPECT_FALSE(table.Allocate(0));
}

}  // namespace
