// The data of a MODI section: change records (skip, count, bytes) back to back. Each record moves
// the file position forward by `skip` from where the previous record stopped writing, then
// writes its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "patch/update_sec.h"

namespace patch {

struct ChangeRecord {
  std::uint32_t skip = 0;
  std::string_view bytes;  // a view into the section's data
};

// Walks the records of one MODI section without ever looking past its data: a record whose
// header or bytes would run past the end makes the data malformed.
class ChangeRecordReader {
 public:
  explicit ChangeRecordReader(std::string_view data) : data_(data) {}
  // The next record; false at the end of the data or when it is malformed.
  bool Next(ChangeRecord& record);
  bool Malformed() const { return malformed_; }

 private:
  std::string_view data_;
  bool malformed_ = false;
};

// Appends one record (8-byte header and the bytes).
void AppendChangeRecord(std::string& data, std::uint32_t skip, std::string_view bytes);

// The records that turn `oldContent` into `newContent`: every run of equal bytes is skipped and
// every run of differing bytes is one record, so no record could be dropped or merged without
// writing an unchanged byte. Bytes past the old end are always written. Both sizes must fit in
// 32 bits.
std::string BuildChangeRecords(std::string_view oldContent, std::string_view newContent);

// How a changed file goes into an archive: MODI when its records are smaller than the new
// content, else ADDF with the whole content.
struct FileChange {
  SectionTag tag = SectionTag::kAddf;
  std::uint32_t newLength = 0;
  std::string data;
};
FileChange ChooseFileChange(std::string_view oldContent, std::string_view newContent);

}  // namespace patch
