// Which parts of which file are missing, being fetched, verified or written, and the allocation
// windows the HTTP threads take parts from. Files are addressed by their position in the seed
// (FileIndex, not their id) and parts by their position in the file (PartIndex). Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "p2p/torrent/ids.h"

namespace p2p {

// kReceived: whole and waiting for its check; still being fetched as far as anyone outside the
// engine can tell, but neither a fetch ending nor a reset takes it back.
enum class PartState : std::uint8_t {
  kMissing = 0,
  kFetching = 1,
  kVerified = 2,
  kComplete = 3,
  kReceived = 4,
};

struct PartRun {
  FileIndex file;
  PartIndex first;
  std::uint32_t count = 0;
  bool priority = false;  // taken from a priority range
};

// Parts first..last (inclusive) of one file that are taken before any window.
struct PriorityRange {
  FileIndex file;
  PartIndex first;
  PartIndex last;
};

class PartTable {
 public:
  // The most consecutive parts one HTTP request takes.
  static constexpr std::uint32_t kMaxRun = 10;

  // `partCounts[f]`: the number of parts of the seed's file f.
  explicit PartTable(const IndexVector<std::uint32_t, FileIndex>& partCounts);

  // Starts the file's window at begin mod n. Returns that start.
  std::uint32_t SetHttpBegin(FileIndex file, std::uint32_t begin);
  // Adds a priority range; false (nothing added) when every part of it is already held.
  [[nodiscard]] bool AddPriority(const PriorityRange& range);
  std::size_t PriorityCount() const;
  // Up to kMaxRun consecutive missing parts of one file, marked fetching: from the priority
  // ranges in the order they were added, otherwise from the head of each file's window, trying
  // files from `firstFile` on. nullopt when nothing is missing.
  std::optional<PartRun> Allocate(FileIndex firstFile);
  PartState State(FileIndex file, PartIndex part) const;
  void Set(FileIndex file, PartIndex part, PartState state);
  // Missing or fetching becomes received; false (nothing changed) when the part is already
  // received or held, so a second copy of a part is dropped.
  [[nodiscard]] bool Claim(FileIndex file, PartIndex part);
  // A fetch that did not deliver the part: fetching becomes missing. A part another thread has
  // delivered meanwhile keeps its state.
  void Release(FileIndex file, PartIndex part);
  // Every part being fetched becomes missing again.
  void ResetFetching();
  std::size_t FileCount() const { return files_.size(); }
  std::uint32_t PartCount(FileIndex file) const;

 private:
  struct Window {
    IndexVector<PartState, PartIndex> parts;
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
  };
  static bool Held(PartState s) { return s == PartState::kVerified || s == PartState::kComplete; }
  // Marks up to kMaxRun missing parts from `p` on, not past `end` (exclusive).
  PartRun Take(FileIndex file, std::uint32_t p, std::uint32_t end);
  std::optional<PartRun> AllocatePriority();

  mutable std::mutex lock_;
  IndexVector<Window, FileIndex> files_;
  std::vector<PriorityRange> priorities_;
};

}  // namespace p2p
