// Reads a patch archive strictly front to back, one section at a time: a 12-byte header (magic,
// version, reserved) and one bzip2 stream of sections back to back. Nothing is seeked or
// indexed; a section is handed out, used, and replaced by the next one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/settings.h"
#include "patch/byte_source.h"
#include "patch/bz_stream_reader.h"
#include "patch/update_sec.h"

namespace patch {

// The largest section (16 + L + D bytes) a reader holds by default. Anything larger fails as
// out of memory before a byte of it is allocated.
constexpr std::uint64_t kDefaultSectionLimit = std::uint64_t{1} << 30;

class BzUpdateHelper {
 public:
  BzUpdateHelper() = default;
  virtual ~BzUpdateHelper();
  BzUpdateHelper(const BzUpdateHelper&) = delete;
  BzUpdateHelper& operator=(const BzUpdateHelper&) = delete;

  // Opens the archive file at `path`; `displayName` names it in the error texts.
  bool Open(app::PackedVersion expectedVersion, const std::string& displayName,
            const std::string& path);
  // The same over any byte source (the archive from its first byte).
  bool Open(app::PackedVersion expectedVersion, const std::string& displayName,
            std::unique_ptr<ByteSource> source);

  // The next section, or nullopt: at the end of the archive when AtEnd(), else a failure that
  // ErrorText() describes. Once a read has failed, every later read fails the same way.
  std::optional<UpdateSec> ReadSection();
  bool AtEnd() const { return atEnd_; }
  const std::string& ErrorText() const { return errorText_; }

  // The header as read: magic, version, reserved.
  const std::array<std::uint32_t, 3>& Header() const { return header_; }

  // Sections larger than this fail with the out-of-memory texts. Set before reading.
  void SetSectionLimit(std::uint64_t bytes) { sectionLimit_ = bytes; }
  // What the section buffer holds allocated; grows only with bytes that actually arrived.
  std::size_t SectionBufferCapacity() const { return buffer_.capacity(); }

 private:
  enum class ReadOutcome { kComplete, kShort, kOutOfMemory };
  // Reads `count` bytes to `offset` of the buffer, growing it as the bytes arrive, so a length
  // field that promises more than the stream holds never allocates the promise.
  ReadOutcome ReadInto(std::size_t offset, std::uint64_t count, int& status);
  std::optional<UpdateSec> Fail(const char* text);

  // Released in reverse order: the bzip2 reader first, then the file, then the buffer.
  std::string buffer_;
  std::unique_ptr<ByteSource> source_;
  BzStreamReader reader_;
  app::PackedVersion expectedVersion_ = 0;
  std::array<std::uint32_t, 3> header_{};
  std::string displayName_;
  std::string errorText_;
  bool atEnd_ = false;
  bool opened_ = false;
  bool failed_ = false;
  std::uint64_t sectionLimit_ = kDefaultSectionLimit;
};

}  // namespace patch
