// Decompresses one bzip2 stream from a ByteSource with the outcomes of libbz2's BZ2_bzRead
// (which only reads stdio streams): each read fills the buffer completely, or stops at the end
// of the stream (BZ_STREAM_END) or at a failure (BZ_UNEXPECTED_EOF, BZ_DATA_ERROR, ...).
#pragma once

#include <bzlib.h>

#include <cstddef>
#include <memory>

#include "patch/byte_source.h"

namespace patch {

class BzStreamReader {
 public:
  BzStreamReader() = default;
  ~BzStreamReader();
  BzStreamReader(const BzStreamReader&) = delete;
  BzStreamReader& operator=(const BzStreamReader&) = delete;

  // Starts decompressing at the source's current position, in the normal (not small-memory)
  // mode. Returns BZ_OK, the status of BZ2_bzDecompressInit, or BZ_IO_ERROR when the source
  // has already failed. The source must outlive the reader.
  int Open(ByteSource& source);

  // Decompresses up to `size` bytes into `out` and returns how many arrived; `status` gets
  // BZ_OK (all `size` bytes), BZ_STREAM_END (the stream ended, possibly after some bytes) or a
  // failure code, which may come with bytes that arrived before it was found (a block's CRC is
  // checked after its bytes went out). Once the stream has ended every read gives 0 and
  // BZ_STREAM_END; once it has failed, 0 and the same failure: libbz2 must not be driven on
  // after an error. Bytes after the end of the stream are ignored.
  std::size_t Read(char* out, std::size_t size, int& status);

 private:
  static constexpr std::size_t kInputChunk = 64 * 1024;

  ByteSource* source_ = nullptr;
  bz_stream stream_{};
  bool open_ = false;
  bool sourceEnded_ = false;
  bool streamEnded_ = false;
  int failure_ = BZ_OK;
  std::unique_ptr<char[]> input_;
};

}  // namespace patch
