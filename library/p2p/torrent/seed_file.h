// The seed file: the target files of a download with the MD5 of every part, and the files to
// delete. XML, root "Root"; read through a gzip reader that also takes plain XML. Parse and build
// work on bytes; fetching and storing the file is the engine's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "p2p/torrent/ids.h"

namespace p2p {

struct SeedPart {
  PartId id;
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  std::string md5;  // 32 lower-case hexadecimal digits
};

struct SeedEntry {
  FileId id;
  std::string name;  // relative to the download directory, as the seed spells it
  std::uint64_t size = 0;
  std::string md5;  // 32 lower-case hexadecimal digits
  IndexVector<SeedPart, PartIndex> parts;
};

// The longest part a seed may give. A part is held in memory while it is received and checked,
// so the seed's word is not taken for more; our own tools make parts of 1 MiB.
inline constexpr std::uint64_t kMaxPartLength = std::uint64_t{64} << 20;

struct Seed {
  IndexVector<SeedEntry, FileIndex> files;  // "Exist"
  std::vector<std::string> nonExist;        // "NonExist": names to delete
};

// Parses a seed, gzip-compressed or plain. nullopt with a reason in `error` when a required
// element or attribute is missing or malformed, a name holds a control character (names reach
// report lines and logs), or a file's parts do not tile it: in order, each starting where the
// one before ended, from 0 to the file's size, none longer than kMaxPartLength and no part id
// twice (the resume state names parts by id).
[[nodiscard]] std::optional<Seed> ParseSeed(std::string_view bytes, std::string* error = nullptr);
// The seed as plain XML.
std::string BuildSeed(const Seed& seed);

// The bytes unpacked when they start with the gzip magic, else as they are. False with a reason
// when a gzip stream is damaged or would unpack to more than `maxSize` bytes.
bool GunzipIfCompressed(std::string_view bytes, std::string& out, std::string* error,
                        std::size_t maxSize = std::size_t{1} << 30);
std::string Gzip(std::string_view bytes);

}  // namespace p2p
