// One section of a patch archive's decompressed body, and the archive's fixed numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/encoding.h"

namespace patch {

// The first four header bytes, read little-endian. Both magics mean the same archive layout.
enum class ArchiveMagic : std::uint32_t {
  kDu1x = 0x58315544,  // "DU1X"
  kZb1x = 0x5831425A,  // "ZB1X"
};

// A section's kind. Other values occur in damaged or foreign archives and are kept as read.
enum class SectionTag : std::uint32_t {
  kAddf = 0x41444446,  // bytes "FDDA": the data is the target's whole new content
  kModi = 0x4D4F4449,  // bytes "IDOM": the data is a run of change records
};

constexpr std::size_t kArchiveHeaderSize = 12;
// tag, new length, name length, data length.
constexpr std::size_t kSectionFixedSize = 16;

// Reserved section names (compared ignoring case) that carry the archive's lists.
constexpr std::string_view kDeleteListName = "del_list.txt";
constexpr std::string_view kMoveListName = "move_list.txt";

// A read-only view of one section. It points into the reader's buffer and stays valid until the
// next section is read or the reader is destroyed.
struct UpdateSec {
  SectionTag tag{};
  std::uint32_t newLength = 0;   // MODI: the target's length afterwards
  std::uint32_t nameLength = 0;  // L: the name field's size, terminating zero included
  std::string_view name;         // GBK bytes up to the first zero (at most L bytes)
  std::string_view data;         // D bytes

  // The name for the file system and for people; nullopt when the bytes are not GBK.
  std::optional<std::string> NameUtf8() const { return os::GbkToUtf8(name); }
};

}  // namespace patch
