// Package reader: the header and index of any bytes, every entry of what loads as a package, the
// entry decoder on raw stored bytes, and encode-then-decode of the input as content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "package/entry_codec.h"
#include "package/name_id.h"
#include "package/package.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using package::PackageKind;

  const package::MemorySource source(bytes);
  const package::Package pkg = package::LoadPackage(source, "fuzz.wdf");
  if (pkg.IsPackage()) {
    Check(pkg.index.size() == static_cast<std::size_t>(pkg.entryCount));
    // An index must have come out of the file: never more entries than its bytes can hold.
    Check(pkg.index.size() * package::kIndexEntrySize <= size);
    std::size_t read = 0;
    for (const package::IndexEntry& e : pkg.index) {
      if (++read > 64) break;
      if (const auto decoded = package::ReadEntry(pkg, source, e)) {
        Check(std::uint64_t{e.offset} + e.size <= size);
        if (decoded->result == package::DecodedEntry::Result::kStoredBytes) Check(!pkg.ciphered);
      }
      // The index is not checked for order, so a lookup may miss; what it finds must match.
      const auto found = pkg.FindId(e.id);
      Check(!found || found->id == e.id);
    }
    (void)pkg.Find("login\\config.txt");
  }

  // The input as the stored bytes of an entry, and as content to store and read back.
  const std::uint32_t id = package::PathHash(bytes.substr(0, 16));
  for (PackageKind kind : {PackageKind::kPlain, PackageKind::kCiphered}) {
    (void)package::DecodeEntry(kind, id, bytes);
    for (package::Storage storage :
         {package::Storage::kRaw, package::Storage::kNone, package::Storage::kZlib}) {
      const auto stored = package::EncodeEntry(kind, id, bytes, storage);
      if (!stored) continue;
      const package::DecodedEntry back = package::DecodeEntry(kind, id, *stored);
      if (back.result == package::DecodedEntry::Result::kStoredBytes) {
        Check(*stored == bytes);
      } else {
        Check(back.result == package::DecodedEntry::Result::kContent && back.content == bytes);
      }
    }
  }
  return 0;
}
