/*
 * Turns entries into package file bytes. BuildPackage computes each path's NameId, rejecting paths
 * that are too long or that share an identifier, and encodes each content with EncodeEntry. It
 * then hands the stored bytes to LayOutPackage, which writes the 12-byte header, the data in id
 * order, and the index.
 */
#include "package/package_writer.h"

#include <algorithm>
#include <map>
#include <string>

#include "base/byte_io.h"
#include "base/md5.h"
#include "package/name_id.h"
#include "package/package.h"

namespace package {

std::string LayOutPackage(PackageKind kind, std::vector<StoredEntry> entries) {
  // A stable sort keeps entries with equal ids in input order. BuildPackage never passes such
  // duplicates, but a hand-made StoredEntry list can.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const StoredEntry& a, const StoredEntry& b) { return a.id < b.id; });
  base::ByteWriter file;
  file.U32(kind == PackageKind::kCiphered ? kCipheredMagic : kPlainMagic);
  file.U32(static_cast<std::uint32_t>(entries.size()));
  // The third header word sits at byte 8 and is patched once all data is written.
  file.U32(0);  // index offset, known at the end
  base::ByteWriter index;
  for (const StoredEntry& e : entries) {
    // The file size before an entry's bytes are appended is that entry's offset. The first entry
    // always starts at 12.
    index.U32(e.id).U32(static_cast<std::uint32_t>(file.Size()));
    index.U32(static_cast<std::uint32_t>(e.stored.size())).U32(e.reserved);
    file.Bytes(e.stored);
  }
  // For a ciphered package this offset points at the 16 bytes of key material and the 4-byte
  // length that come before the ciphered index.
  file.PatchU32(8, static_cast<std::uint32_t>(file.Size()));
  std::string indexBytes = index.Take();
  if (kind == PackageKind::kCiphered) {
    // The MD5 of the plain index is the key material. The index is 16 bytes per entry, so ECB
    // needs no padding.
    const AesKey material = base::Md5Of(indexBytes);
    EncryptEcb(IndexKey(material), indexBytes.data(), indexBytes.size());
    file.Bytes(std::string_view(reinterpret_cast<const char*>(material.data()), material.size()));
    file.U32(static_cast<std::uint32_t>(indexBytes.size()));
  }
  file.Bytes(indexBytes);
  return file.Take();
}

bool BuildPackage(PackageKind kind, const std::vector<SourceEntry>& entries, std::string& out,
                  std::string& error) {
  std::map<std::uint32_t, const std::string*> paths;
  std::vector<StoredEntry> stored;
  for (const SourceEntry& entry : entries) {
    const auto id = NameId(entry.path);
    if (!id) {
      error = "entry path longer than 255 bytes: " + entry.path;
      return false;
    }
    if (const auto [at, inserted] = paths.emplace(*id, &entry.path); !inserted) {
      error = "entries " + *at->second + " and " + entry.path + " have the same identifier";
      return false;
    }
    const Storage storage = entry.content.empty() ? Storage::kRaw : entry.storage;
    auto bytes = EncodeEntry(kind, *id, entry.content, storage);
    if (!bytes) {
      if (storage == Storage::kRaw) {
        error = "entry " + entry.path + " cannot be stored raw: its first bytes read as a " +
                "storage tag (store it with a tag instead)";
      } else if (storage == Storage::kZlib && entry.content.size() > kMaxEntryContent) {
        error = "entry " + entry.path + " is larger than " + std::to_string(kMaxEntryContent) +
                " bytes, more than readers inflate (store it without compression)";
      } else {
        error = "entry " + entry.path + " cannot be encoded";
      }
      return false;
    }
    stored.push_back(StoredEntry{*id, std::move(*bytes), 0});
  }
  out = LayOutPackage(kind, std::move(stored));
  // Offsets and sizes were already written as 32-bit values, so a larger file could not be
  // addressed by its own index.
  if (out.size() > 0xFFFFFFFFu) {
    error = "the package would be larger than 4 GiB";
    return false;
  }
  return true;
}

}  // namespace package
