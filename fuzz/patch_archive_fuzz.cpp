// Patch archives: the reader never reads past a section, never hands out bytes that are not the
// body's, and ends either cleanly or with one of its error texts. Also runs the list parsers and
// the change-record walker on every section.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/byte_io.h"
#include "patch/bz_update_helper.h"
#include "patch/change_records.h"
#include "patch/patch_archive_writer.h"
#include "patch/patch_lists.h"

namespace {

constexpr std::uint32_t kVersion = 0x01020003;
// Small enough that a bzip2 bomb in raw mode cannot exhaust the fuzzer's memory.
constexpr std::uint64_t kLimit = 16u << 20;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool KnownError(const std::string& text) {
  for (const char* known : {"读取UpdateSec头出错", "内存不足, 读取UpdateSec头出错",
                            "读取UpdateSec 长度出错", "内存不足, 读取UpdateSec 长度出错",
                            "读取UpdateSec Data出错", "内存不足, 读取UpdateSec Data出错"}) {
    if (text == known) return true;
  }
  return false;
}

void UseSection(const patch::UpdateSec& section) {
  patch::DeleteList deletes;
  patch::MoveList moves;
  patch::ParseDeleteList(section, deletes);
  patch::ParseMoveList(section, moves);
  patch::ChangeRecordReader records(section.data);
  patch::ChangeRecord record;
  while (records.Next(record)) {
    Check(record.bytes.data() >= section.data.data());
    Check(record.bytes.data() + record.bytes.size() <= section.data.data() + section.data.size());
  }
}

// Reads the archive; when `body` is known, every section must be exactly the next bytes of it.
void ReadArchive(const std::string& archive, std::uint32_t expected, const std::string* body) {
  patch::BzUpdateHelper helper;
  helper.SetSectionLimit(kLimit);
  if (!helper.Open(expected, "fuzz.zr", std::make_unique<patch::MemoryByteSource>(archive))) {
    Check(!helper.ErrorText().empty());
    Check(body == nullptr);
    return;
  }
  std::uint64_t consumed = 0;
  while (auto section = helper.ReadSection()) {
    const std::uint64_t size = 16u + std::uint64_t{section->nameLength} + section->data.size();
    Check(size <= kLimit);
    Check(section->name.size() <= section->nameLength);
    if (body != nullptr) {
      Check(consumed + size <= body->size());
      const std::string_view here = std::string_view(*body).substr(consumed, size);
      base::ByteReader fields(here);
      std::uint32_t tag = 0, newLength = 0, nameLength = 0;
      fields.ReadU32(tag);
      fields.ReadU32(newLength);
      fields.ReadU32(nameLength);
      Check(tag == static_cast<std::uint32_t>(section->tag));
      Check(newLength == section->newLength && nameLength == section->nameLength);
      Check(here.substr(12, section->name.size()) == section->name);
      Check(here.substr(16 + nameLength) == section->data);
    }
    consumed += size;
    UseSection(*section);
  }
  if (helper.AtEnd()) {
    Check(helper.ErrorText().empty());
    // Only a head read may meet the end with bytes left over, and it reads 13 at most.
    if (body != nullptr) Check(body->size() - consumed <= 13);
  } else {
    Check(KnownError(helper.ErrorText()));
  }
  Check(!helper.ReadSection().has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    // The bytes as an archive file: headers and bzip2 streams as they come. The version the
    // header carries is expected, so that the body gets read.
    std::uint32_t version = 0;
    base::ByteReader header(input);
    header.Skip(4);
    header.ReadU32(version);
    ReadArchive(input, version, nullptr);
  } else {
    // The bytes as a decompressed body in a well-formed stream, so the section reader itself
    // gets exercised rather than bzip2's checks.
    patch::PatchArchiveWriter writer(kVersion, {.blockSize100k = 1});
    Check(writer.AddBodyBytes(input) && writer.Finish());
    ReadArchive(writer.TakeOutput(), kVersion, &input);
  }
  return 0;
}
