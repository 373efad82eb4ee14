// Lays out package files, for the operator's tool and for tests. The launcher itself never
// builds a package: patches arrive with entries already laid out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/entry_codec.h"

namespace package {

// An entry whose stored bytes are already made (hand-made fixtures, odd cases).
struct StoredEntry {
  std::uint32_t id = 0;
  std::string stored;
  std::uint32_t reserved = 0;
};

// The file: header, the stored bytes in order, then the index sorted by id (ciphered with a key
// material derived from the index itself, so the same input gives the same file).
std::string LayOutPackage(PackageKind kind, std::vector<StoredEntry> entries);

struct SourceEntry {
  std::string path;  // as the game names it: GBK, either separator
  std::string content;
  Storage storage = Storage::kZlib;
};

// Encodes every entry and lays out the package. Empty contents are stored raw (a tag alone would
// read as 4 raw bytes). False with a reason when a path is too long, two paths share an
// identifier, or an entry cannot be stored as asked.
bool BuildPackage(PackageKind kind, const std::vector<SourceEntry>& entries, std::string& out,
                  std::string& error);

}  // namespace package
