/*
 * Produces a patch archive in memory. The constructor writes the 12-byte header uncompressed and
 * starts one bzip2 stream; AddSection and AddBodyBytes feed bytes into it, and Finish ends it.
 * Compress is the single path into libbz2 and appends every produced byte to output_, which
 * TakeOutput drains at any point. After Finish, or after a failed start, every further add fails.
 */
#include "patch/patch_archive_writer.h"

#include <algorithm>
#include <climits>
#include <limits>

#include "base/byte_io.h"
#include "core/log.h"

namespace patch {

std::string EncodeSectionHead(SectionTag tag, std::uint32_t newLength, std::string_view name,
                              std::uint32_t dataLength) {
  base::ByteWriter writer;
  writer.U32(static_cast<std::uint32_t>(tag)).U32(newLength);
  // L counts the name plus its terminating zero: "a.txt" gives L = 6 and a 22-byte head.
  writer.U32(static_cast<std::uint32_t>(name.size() + 1)).Bytes(name).U8(0);
  writer.U32(dataLength);
  return writer.Take();
}

PatchArchiveWriter::PatchArchiveWriter(app::PackedVersion version, Options options) {
  base::ByteWriter header;
  header.U32(static_cast<std::uint32_t>(options.magic)).U32(version).U32(options.reserved);
  output_ = header.Take();
  // A block size of 0 is clamped to 1 and 12 to 9. Verbosity and work factor 0 take libbz2's
  // defaults.
  const int status = BZ2_bzCompressInit(&stream_, std::clamp(options.blockSize100k, 1, 9),
                                        /*verbosity=*/0, /*workFactor=*/0);
  // On failure open_ stays false, so the destructor skips BZ2_bzCompressEnd and every Compress
  // call fails.
  if (status == BZ_OK) {
    open_ = true;
  } else {
    errorText_ = app::Format("cannot start bzip2 compression (code %d)", status);
  }
}

PatchArchiveWriter::~PatchArchiveWriter() {
  if (open_) BZ2_bzCompressEnd(&stream_);
}

bool PatchArchiveWriter::Compress(std::string_view bytes, int action) {
  if (!open_ || finished_) {
    if (errorText_.empty()) errorText_ = "the archive is already finished";
    return false;
  }
  // libbz2 calls an empty BZ_RUN step a parameter error.
  if (bytes.empty() && action == BZ_RUN) return true;
  char chunk[64 * 1024];
  bool more = true;
  while (more) {
    // avail_in is an unsigned int: hand over big inputs in pieces.
    const std::size_t piece = std::min<std::size_t>(bytes.size(), UINT_MAX / 2);
    // Only the last piece carries the caller's action; earlier pieces always run. This way
    // BZ_FINISH is given just once, with the final input.
    const bool last = piece == bytes.size();
    stream_.next_in = const_cast<char*>(bytes.data());
    stream_.avail_in = static_cast<unsigned int>(piece);
    const int step = last ? action : BZ_RUN;
    // Drains output in 64 KiB chunks. A BZ_RUN step stops once its input is consumed, while a
    // BZ_FINISH step loops through BZ_FINISH_OK until BZ_STREAM_END.
    for (;;) {
      stream_.next_out = chunk;
      stream_.avail_out = sizeof chunk;
      const int status = BZ2_bzCompress(&stream_, step);
      output_.append(chunk, sizeof chunk - stream_.avail_out);
      if (status == BZ_STREAM_END) break;
      if (status != BZ_RUN_OK && status != BZ_FINISH_OK) {
        errorText_ = app::Format("bzip2 compression failed (code %d)", status);
        return false;
      }
      if (step == BZ_RUN && stream_.avail_in == 0) break;
    }
    bytes.remove_prefix(piece);
    more = !last;
  }
  return true;
}

bool PatchArchiveWriter::AddSection(SectionTag tag, std::uint32_t newLength, std::string_view name,
                                    std::string_view data) {
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
  // The name limit is one tighter than the data limit because L stores the name's size plus one.
  if (name.size() >= kMax || data.size() > kMax) {
    errorText_ = "a section name or its data is 4 GiB or longer";
    return false;
  }
  const std::string head =
      EncodeSectionHead(tag, newLength, name, static_cast<std::uint32_t>(data.size()));
  return Compress(head, BZ_RUN) && Compress(data, BZ_RUN);
}

bool PatchArchiveWriter::AddBodyBytes(std::string_view bytes) {
  return Compress(bytes, BZ_RUN);
}

bool PatchArchiveWriter::Finish() {
  if (!Compress({}, BZ_FINISH)) return false;
  finished_ = true;
  return true;
}

std::string PatchArchiveWriter::TakeOutput() {
  std::string taken = std::move(output_);
  // Clearing the moved-from string gives it a known empty state, so Output then shows only bytes
  // produced after the take.
  output_.clear();
  return taken;
}

}  // namespace patch
