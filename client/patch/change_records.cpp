/*
 * Parses and builds MODI change records. Next reads one (skip, count, bytes) record at a time.
 * BuildChangeRecords compares old and new content byte by byte and emits one record for each
 * differing run. ChooseFileChange keeps those records only when they are smaller than the new
 * content.
 */
#include "patch/change_records.h"

#include <algorithm>

#include "base/byte_io.h"

namespace patch {

bool ChangeRecordReader::Next(ChangeRecord& record) {
  if (data_.empty() || malformed_) return false;
  base::ByteReader reader(data_);
  std::uint32_t skip = 0;
  std::uint32_t count = 0;
  std::string_view bytes;
  if (!reader.ReadU32(skip) || !reader.ReadU32(count) || !reader.ReadBytes(count, bytes)) {
    malformed_ = true;
    return false;
  }
  // Only a complete record is consumed; a malformed one leaves the data as it was and makes every
  // later call return false.
  data_.remove_prefix(reader.Position());
  record.skip = skip;
  record.bytes = bytes;
  return true;
}

void AppendChangeRecord(std::string& data, std::uint32_t skip, std::string_view bytes) {
  base::ByteWriter writer;
  writer.U32(skip).U32(static_cast<std::uint32_t>(bytes.size()));
  data.append(writer.Data()).append(bytes);
}

std::string BuildChangeRecords(std::string_view oldContent, std::string_view newContent) {
  std::string data;
  const std::size_t common = std::min(oldContent.size(), newContent.size());
  // Worked example: old "abcd" and new "aXcdEF" give common 4. Index 1 differs, giving skip 1 and
  // bytes "X", with position moving to 2. Indexes 4 and 5 lie past common, giving skip 2 and bytes
  // "EF".
  const auto differs = [&](std::size_t i) { return i >= common || oldContent[i] != newContent[i]; };
  std::size_t position = 0;  // where the previous record stopped writing
  std::size_t i = 0;
  while (i < newContent.size()) {
    while (i < common && oldContent[i] == newContent[i])
      ++i;
    // When the new content ends in equal bytes, no record is emitted for them.
    if (i == newContent.size()) break;
    const std::size_t start = i;
    while (i < newContent.size() && differs(i))
      ++i;
    AppendChangeRecord(data, static_cast<std::uint32_t>(start - position),
                       newContent.substr(start, i - start));
    position = i;
  }
  return data;
}

FileChange ChooseFileChange(std::string_view oldContent, std::string_view newContent) {
  FileChange change;
  change.newLength = static_cast<std::uint32_t>(newContent.size());
  std::string records = BuildChangeRecords(oldContent, newContent);
  // The comparison is strict, so equal size goes to ADDF. Each record adds 8 header bytes: a
  // one-byte change in a 5-byte file costs 9 bytes and is stored whole.
  if (records.size() < newContent.size()) {
    change.tag = SectionTag::kModi;
    change.data = std::move(records);
  } else {
    change.tag = SectionTag::kAddf;
    change.data.assign(newContent);
  }
  return change;
}

}  // namespace patch
