// File ids and part indices of a seed. Both are small unsigned numbers that sit side by side in
// every part reference ("file 3, part 7"), so each has its own type and one cannot be passed for
// the other.
#pragma once

#include <compare>
#include <cstdint>

namespace p2p {

template <class Tag>
struct SeedNumber {
  std::uint32_t value = 0;

  constexpr SeedNumber() = default;
  constexpr explicit SeedNumber(std::uint32_t v) : value(v) {}
  constexpr auto operator<=>(const SeedNumber&) const = default;
};

struct FileIdTag {};
struct PartIndexTag {};

// The "id" of a seed's "File" element.
using FileId = SeedNumber<FileIdTag>;
// The "id" of a "Part" element: the part's number within its file.
using PartIndex = SeedNumber<PartIndexTag>;

}  // namespace p2p
