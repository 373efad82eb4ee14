// Builds a patch archive as bytes: the 12-byte header, then the sections compressed into one
// bzip2 stream. No files inside: the caller drains the output (TakeOutput) wherever it goes, so
// an archive far larger than memory can be written as it is built.
#pragma once

#include <bzlib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "patch/update_sec.h"

namespace patch {

// A section's bytes before the data: tag, new length, L, the name and its zero, data length.
std::string EncodeSectionHead(SectionTag tag, std::uint32_t newLength, std::string_view name,
                              std::uint32_t dataLength);

class PatchArchiveWriter {
 public:
  struct Options {
    ArchiveMagic magic = ArchiveMagic::kDu1x;
    std::uint32_t reserved = 0;
    int blockSize100k = 9;  // bzip2's block size, 1..9 (x 100 000 bytes)
  };

  PatchArchiveWriter(app::PackedVersion version, Options options);
  explicit PatchArchiveWriter(app::PackedVersion version) : PatchArchiveWriter(version, {}) {}
  ~PatchArchiveWriter();
  PatchArchiveWriter(const PatchArchiveWriter&) = delete;
  PatchArchiveWriter& operator=(const PatchArchiveWriter&) = delete;

  // One section; `name` is the GBK path, written with its terminating zero. False when the name
  // or data is too long for the 32-bit length fields, or compression failed (ErrorText).
  bool AddSection(SectionTag tag, std::uint32_t newLength, std::string_view name,
                  std::string_view data);
  // Bytes of the decompressed body as they are, for archives that must hold what no well-formed
  // section does (a body that ends inside a section).
  bool AddBodyBytes(std::string_view bytes);
  // Ends the bzip2 stream. Nothing may be added afterwards.
  bool Finish();

  // The archive bytes produced and not yet taken.
  std::string TakeOutput();
  const std::string& Output() const { return output_; }
  const std::string& ErrorText() const { return errorText_; }

 private:
  bool Compress(std::string_view bytes, int action);

  bz_stream stream_{};
  bool open_ = false;
  bool finished_ = false;
  std::string output_;
  std::string errorText_;
};

}  // namespace patch
