#include "p2p/engine/part_table.h"

namespace p2p {

PartTable::PartTable(const std::vector<std::uint32_t>& partCounts) {
  for (std::uint32_t n : partCounts) {
    Window w;
    w.parts.assign(n, PartState::kMissing);
    w.tail = n == 0 ? 0 : n - 1;
    files_.push_back(std::move(w));
  }
}

std::uint32_t PartTable::SetHttpBegin(std::size_t file, std::uint32_t begin) {
  std::lock_guard<std::mutex> hold(lock_);
  Window& w = files_.at(file);
  const auto n = static_cast<std::uint32_t>(w.parts.size());
  if (n == 0) return 0;
  w.head = begin % n;
  w.tail = (w.head + n - 1) % n;
  return w.head;
}

std::optional<PartRun> PartTable::Allocate(std::size_t firstFile) {
  std::lock_guard<std::mutex> hold(lock_);
  for (std::size_t k = 0; k < files_.size(); ++k) {
    const std::size_t f = (firstFile + k) % files_.size();
    Window& w = files_[f];
    const auto n = static_cast<std::uint32_t>(w.parts.size());
    if (n == 0) continue;
    // Move the ends over held parts first, so the head stands on the first part still needed.
    for (std::uint32_t i = 0; i < n && Held(w.parts[w.head]); ++i)
      w.head = (w.head + 1) % n;
    for (std::uint32_t i = 0; i < n && Held(w.parts[w.tail]); ++i)
      w.tail = (w.tail + n - 1) % n;
    // From the head round the ring to the first missing part, then take a run of them that
    // does not wrap past the file's end (one request is one byte range).
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t p = (w.head + i) % n;
      if (w.parts[p] != PartState::kMissing) continue;
      std::uint32_t count = 0;
      while (count < kMaxRun && p + count < n && w.parts[p + count] == PartState::kMissing) {
        w.parts[p + count] = PartState::kFetching;
        ++count;
      }
      return PartRun{f, PartIndex(p), count};
    }
  }
  return std::nullopt;
}

PartState PartTable::State(std::size_t file, PartIndex part) const {
  std::lock_guard<std::mutex> hold(lock_);
  return files_.at(file).parts.at(part.value);
}

void PartTable::Set(std::size_t file, PartIndex part, PartState state) {
  std::lock_guard<std::mutex> hold(lock_);
  files_.at(file).parts.at(part.value) = state;
}

void PartTable::ResetFetching() {
  std::lock_guard<std::mutex> hold(lock_);
  for (Window& w : files_) {
    for (PartState& s : w.parts) {
      if (s == PartState::kFetching) s = PartState::kMissing;
    }
  }
}

std::uint32_t PartTable::PartCount(std::size_t file) const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<std::uint32_t>(files_.at(file).parts.size());
}

}  // namespace p2p
