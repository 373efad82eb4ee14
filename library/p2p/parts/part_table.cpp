/*
 * Keeps one Window per file: the part states plus a head and a tail index treated as a ring.
 * Allocate serves the priority ranges first, then walks each file's ring from its head, marking
 * the run it hands out as fetching. Claim, Release, Set and ResetFetching then move parts on. Each
 * public method here but the constructor takes lock_; Take and AllocatePriority assume it is
 * already held.
 */
#include "p2p/parts/part_table.h"

#include <algorithm>
#include <cassert>

namespace p2p {

PartTable::PartTable(const IndexVector<std::uint32_t, FileIndex>& partCounts) {
  for (std::uint32_t n : partCounts) {
    Window w;
    w.parts.assign(n, PartState::kMissing);
    // The tail starts just behind head 0 around the ring; an empty file keeps both at 0 and
    // Allocate skips it.
    w.tail = n == 0 ? 0 : n - 1;
    files_.push_back(std::move(w));
  }
}

std::uint32_t PartTable::SetHttpBegin(FileIndex file, std::uint32_t begin) {
  std::lock_guard<std::mutex> hold(lock_);
  Window& w = files_.at(file);
  const auto n = static_cast<std::uint32_t>(w.parts.size());
  if (n == 0) return 0;
  // Example: n = 8, begin = 13 gives head 5 and tail 4, the part just before it around the ring.
  w.head = begin % n;
  w.tail = (w.head + n - 1) % n;
  return w.head;
}

bool PartTable::AddPriority(const PriorityRange& range) {
  std::lock_guard<std::mutex> hold(lock_);
  const Window& w = files_.at(range.file);
  // A range with first after last, or whose last is not a part of the file, is refused before the
  // iterators below are formed.
  if (range.first > range.last || !w.parts.Contains(range.last)) return false;
  const auto begin = w.parts.begin() + range.first.value;
  const auto end = w.parts.begin() + range.last.value + 1;
  // A range already wholly held would only be dropped by AllocatePriority again.
  if (std::all_of(begin, end, Held)) return false;
  priorities_.push_back(range);
  return true;
}

std::size_t PartTable::PriorityCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return priorities_.size();
}

PartRun PartTable::Take(FileIndex file, std::uint32_t p, std::uint32_t end) {
  IndexVector<PartState, PartIndex>& parts = files_[file].parts;
  // Both callers pass a p that is missing, so the run has at least one part.
  assert(p < end && end <= parts.size());
  std::uint32_t count = 0;
  // The run stops at the first part that is not missing, so it never covers a part another request
  // is fetching or one already received or held.
  while (count < kMaxRun && p + count < end && parts[PartIndex(p + count)] == PartState::kMissing) {
    parts[PartIndex(p + count)] = PartState::kFetching;
    ++count;
  }
  return PartRun{file, PartIndex(p), count};
}

std::optional<PartRun> PartTable::AllocatePriority() {
  // A range whose parts are all held is done and leaves the list; one whose parts are all being
  // fetched stays, since a failed fetch puts them back.
  std::erase_if(priorities_, [this](const PriorityRange& r) {
    const IndexVector<PartState, PartIndex>& parts = files_[r.file].parts;
    return std::all_of(parts.begin() + r.first.value, parts.begin() + r.last.value + 1, Held);
  });
  for (const PriorityRange& r : priorities_) {
    const IndexVector<PartState, PartIndex>& parts = files_[r.file].parts;
    for (std::uint32_t p = r.first.value; p <= r.last.value; ++p) {
      if (parts[PartIndex(p)] != PartState::kMissing) continue;
      // The end is last + 1, so a priority run stays inside its range even when later parts are
      // missing too.
      PartRun run = Take(r.file, p, r.last.value + 1);
      run.priority = true;
      return run;
    }
  }
  return std::nullopt;
}

std::optional<PartRun> PartTable::Allocate(FileIndex firstFile) {
  std::lock_guard<std::mutex> hold(lock_);
  // Priority ranges come before every window, whatever firstFile is.
  if (auto run = AllocatePriority()) return run;
  const auto fileCount = static_cast<std::uint32_t>(files_.size());
  for (std::uint32_t k = 0; k < fileCount; ++k) {
    // Example: 3 files and firstFile 2 try files 2, 0, 1.
    const FileIndex f((firstFile.value + k) % fileCount);
    Window& w = files_[f];
    const auto n = static_cast<std::uint32_t>(w.parts.size());
    if (n == 0) continue;
    assert(w.head < n && w.tail < n);
    // Move the ends over held parts first, so the head stands on the first part still needed.
    for (std::uint32_t i = 0; i < n && Held(w.parts[PartIndex(w.head)]); ++i)
      w.head = (w.head + 1) % n;
    for (std::uint32_t i = 0; i < n && Held(w.parts[PartIndex(w.tail)]); ++i)
      w.tail = (w.tail + n - 1) % n;
    // From the head round the ring to the first missing part, then take a run of them that
    // does not wrap past the file's end (one request is one byte range).
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t p = (w.head + i) % n;
      // Take gets n as its end, so a run near the file's end does not wrap: with n = 10, head 8
      // and parts 8, 9, 0 missing, the run is parts 8 and 9.
      if (w.parts[PartIndex(p)] == PartState::kMissing) return Take(f, p, n);
    }
  }
  return std::nullopt;
}

PartState PartTable::State(FileIndex file, PartIndex part) const {
  std::lock_guard<std::mutex> hold(lock_);
  return files_.at(file).parts.at(part);
}

void PartTable::Set(FileIndex file, PartIndex part, PartState state) {
  std::lock_guard<std::mutex> hold(lock_);
  files_.at(file).parts.at(part) = state;
}

bool PartTable::Claim(FileIndex file, PartIndex part) {
  std::lock_guard<std::mutex> hold(lock_);
  PartState& s = files_.at(file).parts.at(part);
  // A part already received, verified or complete returns false, so of two copies only the first
  // claim wins.
  if (s != PartState::kMissing && s != PartState::kFetching) return false;
  s = PartState::kReceived;
  return true;
}

void PartTable::Release(FileIndex file, PartIndex part) {
  std::lock_guard<std::mutex> hold(lock_);
  PartState& s = files_.at(file).parts.at(part);
  // Only fetching reverts; a part claimed or held in the meantime keeps its state.
  if (s == PartState::kFetching) s = PartState::kMissing;
}

void PartTable::ResetFetching() {
  std::lock_guard<std::mutex> hold(lock_);
  for (Window& w : files_) {
    for (PartState& s : w.parts) {
      if (s == PartState::kFetching) s = PartState::kMissing;
    }
  }
}

std::uint32_t PartTable::PartCount(FileIndex file) const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<std::uint32_t>(files_.at(file).parts.size());
}

}  // namespace p2p
