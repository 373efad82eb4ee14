/*
 * Loads a package: a header of magic, entry count and index offset, then an index of fixed-size
 * entries. For ciphered packages the index is deciphered with a key built from the 20 bytes in
 * front of it. FindId binary-searches that index as read, so lookups rely on the file listing ids
 * in ascending order. ReadEntry bounds-checks an entry and hands its stored bytes to DecodeEntry.
 * ContinuationPath replaces a path's last character with the digit or letter for n.
 */
#include "package/package.h"

#include <algorithm>
#include <limits>

#include "base/byte_io.h"
#include "core/log.h"
#include "package/name_id.h"

namespace package {

namespace {

Package NotAPackage(std::string path, std::string* error, std::string reason) {
  // A failure still returns a Package carrying the path, with no entries loaded, and the reason is
  // written only when an error pointer is given.
  if (error != nullptr) *error = std::move(reason);
  Package failed;
  failed.path = std::move(path);
  return failed;
}

}  // namespace

std::optional<IndexEntry> Package::Find(std::string_view entryPath) const {
  // One leading "/" is ignored, so "/a/b" and "a/b" give the same id; NameId already treats "/"
  // and "\" alike.
  if (!entryPath.empty() && entryPath.front() == '/') entryPath.remove_prefix(1);
  const auto id = NameId(entryPath);
  if (!id) return std::nullopt;
  return FindId(*id);
}

std::optional<IndexEntry> Package::FindId(std::uint32_t id) const {
  // lower_bound over the index as read, so with duplicate ids the first one is returned.
  const auto it = std::lower_bound(index.begin(), index.end(), id,
                                   [](const IndexEntry& e, std::uint32_t v) { return e.id < v; });
  if (it == index.end() || it->id != id) return std::nullopt;
  return *it;
}

Package LoadPackage(const ByteSource& source, std::string path, std::string* error) {
  std::string header;
  if (!source.ReadExactly(0, kHeaderSize, header))
    return NotAPackage(std::move(path), error, "too short for a package header");
  base::ByteReader reader(header);
  std::uint32_t magic = 0, count = 0, indexOffset = 0;
  reader.ReadU32(magic);
  reader.ReadU32(count);
  reader.ReadU32(indexOffset);
  if (magic != kPlainMagic && magic != kCipheredMagic)
    return NotAPackage(std::move(path), error, app::Format("unknown magic 0x%08X", magic));

  const std::uint64_t size = source.Size();
  // An index offset past the end is taken as the last byte, as a seek there would leave it.
  const std::uint64_t at = std::min<std::uint64_t>(indexOffset, size - 1);
  const std::uint64_t indexBytes = std::uint64_t{count} * kIndexEntrySize;
  const std::uint64_t prefix = magic == kCipheredMagic ? 20 : 0;
  // Checked before anything is allocated: a count the file cannot hold is not trusted.
  if (count > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
      prefix + indexBytes > size - at) {
    return NotAPackage(std::move(path), error,
                       app::Format("the index of %u entries at offset %u does not fit the file",
                                   count, indexOffset));
  }

  std::string index;
  if (magic == kPlainMagic) {
    if (!source.ReadExactly(at, indexBytes, index))
      return NotAPackage(std::move(path), error, "the index cannot be read");
  } else {
    std::string keyBlock;
    if (!source.ReadExactly(at, 20, keyBlock))
      return NotAPackage(std::move(path), error, "the index key cannot be read");
    AesKey material;
    // The first 16 bytes of the block are the key material, and the next 4 hold the index length,
    // which must equal the plain index size.
    std::copy_n(reinterpret_cast<const std::uint8_t*>(keyBlock.data()), 16, material.begin());
    base::ByteReader lengthReader(std::string_view(keyBlock).substr(16));
    std::uint32_t length = 0;
    lengthReader.ReadU32(length);
    if (length != indexBytes) {
      return NotAPackage(
          std::move(path), error,
          app::Format("the ciphered index holds %u bytes, not %u entries of 16", length, count));
    }
    // The index starts right after its key block; DecryptEcb fails unless the length is whole
    // 16-byte blocks.
    if (!source.ReadExactly(at + 20, indexBytes, index) ||
        !DecryptEcb(IndexKey(material), index.data(), index.size())) {
      return NotAPackage(std::move(path), error, "the ciphered index cannot be read");
    }
  }

  Package package;
  package.path = std::move(path);
  package.entryCount = static_cast<std::int32_t>(count);
  package.ciphered = magic == kCipheredMagic;
  package.index.resize(count);
  // The index buffer holds exactly count entries, so every ReadU32 below has data.
  base::ByteReader entries(index);
  for (IndexEntry& e : package.index) {
    entries.ReadU32(e.id);
    entries.ReadU32(e.offset);
    entries.ReadU32(e.size);
    entries.ReadU32(e.reserved);
  }
  return package;
}

Package LoadPackageFile(const std::string& diskPath, std::string path, std::string* error) {
  FileSource file;
  if (!file.Open(diskPath)) return NotAPackage(std::move(path), error, "cannot be opened");
  return LoadPackage(file, std::move(path), error);
}

std::optional<DecodedEntry> ReadEntry(const Package& package, const ByteSource& source,
                                      const IndexEntry& entry) {
  // Widened to 64 bits so offset + size cannot wrap; an entry reaching past the end of the source
  // is unreadable.
  if (std::uint64_t{entry.offset} + entry.size > source.Size()) return std::nullopt;
  std::string stored;
  if (!package.ciphered) {
    // Most plain entries are raw and served from the file; only the head decides.
    if (!source.ReadExactly(entry.offset, std::min<std::size_t>(entry.size, kScrambledHead),
                            stored)) {
      return std::nullopt;
    }
    // A raw plain entry returns kStoredBytes with no content, so the caller reads entry.size bytes
    // from entry.offset itself.
    if (StorageOf(stored) == Storage::kRaw) {
      DecodedEntry inPlace;
      inPlace.result = DecodedEntry::Result::kStoredBytes;
      return inPlace;
    }
  }
  // Ciphered entries and tagged plain ones are read whole, replacing the head read above.
  if (!source.ReadExactly(entry.offset, entry.size, stored)) return std::nullopt;
  return DecodeEntry(package.Kind(), entry.id, stored);
}

std::optional<std::string> ContinuationPath(std::string_view path, int n) {
  // n runs from 1 to 35: 1..9 become '1'..'9' and 10..35 become 'a'..'z', so n = 12 turns "x.pk0"
  // into "x.pkc".
  if (path.empty() || n < 1 || n > 35) return std::nullopt;
  std::string next(path);
  next.back() = n <= 9 ? static_cast<char>('0' + n) : static_cast<char>('a' + n - 10);
  return next;
}

}  // namespace package
