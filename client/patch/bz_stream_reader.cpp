/*
 * Drives libbz2's incremental decompressor over a ByteSource, refilling a 64 KiB input buffer only
 * when it is used up. Output is handed to libbz2 in pieces that fit its unsigned counters.
 */
#include "patch/bz_stream_reader.h"

#include <algorithm>
#include <climits>

namespace patch {

BzStreamReader::~BzStreamReader() {
  if (open_) BZ2_bzDecompressEnd(&stream_);
}

int BzStreamReader::Open(ByteSource& source) {
  if (source.Failed()) return BZ_IO_ERROR;
  // The stream is zeroed so that bzalloc, bzfree and opaque are null and libbz2 uses its default
  // allocator.
  stream_ = bz_stream{};
  const int status = BZ2_bzDecompressInit(&stream_, /*verbosity=*/0, /*small=*/0);
  if (status != BZ_OK) return status;
  open_ = true;
  source_ = &source;
  input_ = std::make_unique<char[]>(kInputChunk);
  return BZ_OK;
}

std::size_t BzStreamReader::Read(char* out, std::size_t size, int& status) {
  if (!open_) {
    status = BZ_SEQUENCE_ERROR;
    return 0;
  }
  if (streamEnded_) {
    status = BZ_STREAM_END;
    return 0;
  }
  if (failure_ != BZ_OK) {
    status = failure_;
    return 0;
  }
  std::size_t delivered = 0;
  while (delivered < size) {
    // avail_out is an unsigned int: hand out big buffers in pieces.
    const std::size_t piece = std::min<std::size_t>(size - delivered, UINT_MAX / 2);
    stream_.next_out = out + delivered;
    stream_.avail_out = static_cast<unsigned int>(piece);
    for (;;) {
      // A zero-byte read marks the source as ended, and the empty input still goes to
      // BZ2_bzDecompress so it can finish from its own state.
      if (stream_.avail_in == 0 && !sourceEnded_) {
        const std::size_t n = source_->Read(input_.get(), kInputChunk);
        if (source_->Failed()) {
          status = failure_ = BZ_IO_ERROR;
          // Bytes produced before the error still count. For example, with delivered at 0 and 100
          // bytes of a 4096-byte piece filled, the call returns 100.
          return delivered + (piece - stream_.avail_out);
        }
        if (n == 0) sourceEnded_ = true;
        stream_.next_in = input_.get();
        stream_.avail_in = static_cast<unsigned int>(n);
      }
      const int ret = BZ2_bzDecompress(&stream_);
      const std::size_t got = piece - stream_.avail_out;
      if (ret == BZ_STREAM_END) {
        streamEnded_ = true;
        status = BZ_STREAM_END;
        return delivered + got;
      }
      if (ret != BZ_OK) {
        status = failure_ = ret;
        return delivered + got;
      }
      // A full piece moves on to the next one until `size` is reached.
      if (stream_.avail_out == 0) {
        delivered += got;
        break;
      }
      // With the source drained and no input left, a call that neither filled the output nor ended
      // the stream means the compressed data stopped early.
      if (sourceEnded_ && stream_.avail_in == 0) {
        status = failure_ = BZ_UNEXPECTED_EOF;
        return delivered + got;
      }
    }
  }
  status = BZ_OK;
  return delivered;
}

}  // namespace patch
