// Which parts of which file are missing, being fetched, verified or written, and the allocation
// windows the HTTP threads take parts from. Files are addressed by their position in the seed
// (not their id) and parts by their position in the file. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "p2p/torrent/ids.h"

namespace p2p {

enum class PartState : std::uint8_t { kMissing = 0, kFetching = 1, kVerified = 2, kComplete = 3 };

struct PartRun {
  std::size_t file = 0;  // position in the seed
  PartIndex first;       // position in the file
  std::uint32_t count = 0;
};

class PartTable {
 public:
  // The most consecutive parts one HTTP request takes.
  static constexpr std::uint32_t kMaxRun = 10;

  // `partCounts[i]`: the number of parts of the seed's i-th file.
  explicit PartTable(const std::vector<std::uint32_t>& partCounts);

  // Starts the file's window at begin mod n. Returns that start.
  std::uint32_t SetHttpBegin(std::size_t file, std::uint32_t begin);
  // Up to kMaxRun consecutive missing parts of one file, marked fetching: from the head of each
  // file's window, trying files from `firstFile` on. nullopt when nothing is missing.
  std::optional<PartRun> Allocate(std::size_t firstFile);
  PartState State(std::size_t file, PartIndex part) const;
  void Set(std::size_t file, PartIndex part, PartState state);
  // Every part being fetched becomes missing again.
  void ResetFetching();
  std::size_t FileCount() const { return files_.size(); }
  std::uint32_t PartCount(std::size_t file) const;

 private:
  struct Window {
    std::vector<PartState> parts;
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
  };
  static bool Held(PartState s) { return s == PartState::kVerified || s == PartState::kComplete; }

  mutable std::mutex lock_;
  std::vector<Window> files_;
};

}  // namespace p2p
