// A package file: header, index, lookup by path, and reading an entry's stored bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/byte_source.h"
#include "package/entry_codec.h"

namespace package {

struct IndexEntry {
  std::uint32_t id = 0;  // NameId of the entry's path
  std::uint32_t offset = 0;
  std::uint32_t size = 0;  // stored bytes
  std::uint32_t reserved = 0;
};
inline constexpr std::size_t kIndexEntrySize = 16;
inline constexpr std::size_t kHeaderSize = 12;
// `reserved` of an entry that the micro-version step of a patch handles.
inline constexpr std::uint32_t kMicroVersionEntry = 0xFFFFFFFFu;

struct Package {
  std::string path;              // as asked for
  std::int32_t entryCount = -1;  // -1: could not be opened or is not a package
  bool ciphered = false;
  std::vector<IndexEntry> index;  // deciphered, sorted by id

  bool IsPackage() const { return entryCount >= 0; }
  PackageKind Kind() const { return ciphered ? PackageKind::kCiphered : PackageKind::kPlain; }
  // The entry of a path as the game holds it (GBK); a leading "/" is ignored.
  std::optional<IndexEntry> Find(std::string_view entryPath) const;
  std::optional<IndexEntry> FindId(std::uint32_t id) const;
};

// Reads the header and index. Anything that is not a package, including an entry count or index
// that does not fit the bytes there are, gives entry count -1 and a reason in `error`.
Package LoadPackage(const ByteSource& source, std::string path, std::string* error = nullptr);
// The same from a file on disk (`diskPath` as the file system names it).
Package LoadPackageFile(const std::string& diskPath, std::string path,
                        std::string* error = nullptr);

// The stored bytes of `entry` decoded; nullopt when they do not lie inside the source. A plain
// entry without storage header comes back as kStoredBytes, to be read in place.
std::optional<DecodedEntry> ReadEntry(const Package& package, const ByteSource& source,
                                      const IndexEntry& entry);

// The n-th continuation of a package path (n from 1): the last character replaced by "1".."9",
// then "a".."z" (P.wdf, P.wd1 ... P.wd9, P.wda ... P.wdz). nullopt past "z".
std::optional<std::string> ContinuationPath(std::string_view path, int n);

}  // namespace package
