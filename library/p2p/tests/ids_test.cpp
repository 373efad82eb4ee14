// The download's four kinds of numbers and the tables indexed by them.
#include "p2p/torrent/ids.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

using p2p::FileId;
using p2p::FileIndex;
using p2p::IndexVector;
using p2p::PartId;
using p2p::PartIndex;

// A table of parts takes part positions only: not a part id from the seed, not a file's
// position, not a bare number.
template <class Table, class Key>
constexpr bool kIndexable = requires(Table table, Key key) {
  table[key];
};
static_assert(kIndexable<IndexVector<int, PartIndex>, PartIndex>);
static_assert(!kIndexable<IndexVector<int, PartIndex>, PartId>);
static_assert(!kIndexable<IndexVector<int, PartIndex>, FileIndex>);
static_assert(!kIndexable<IndexVector<int, PartIndex>, std::uint32_t>);
static_assert(!kIndexable<IndexVector<int, FileIndex>, FileId>);
// Nor does one kind of number turn into another.
static_assert(!std::is_convertible_v<PartId, PartIndex>);
static_assert(!std::is_convertible_v<std::uint32_t, PartIndex>);

TEST(IndexVector, ReachesItsElementsByTheirOwnPositions) {
  IndexVector<char, PartIndex> parts{'a', 'b', 'c'};
  parts[PartIndex(1)] = 'x';
  std::vector<std::uint32_t> seen;
  for (const PartIndex p : parts.Indices())
    seen.push_back(p.value);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(std::string(parts.begin(), parts.end()), "axc");
  EXPECT_TRUE(parts.Contains(PartIndex(2)));
  EXPECT_FALSE(parts.Contains(PartIndex(3)));
  EXPECT_THROW(parts.at(PartIndex(3)), std::out_of_range);
  IndexVector<bool, FileIndex> flags(2, false);  // vector<bool>'s proxies work through it too
  flags[FileIndex(1)] = true;
  EXPECT_TRUE(flags[FileIndex(1)]);
  EXPECT_FALSE(flags[FileIndex(0)]);
}

}  // namespace
