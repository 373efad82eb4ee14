#include "patch/bz_update_helper.h"

#include <algorithm>
#include <new>

#include "base/byte_io.h"
#include "core/log.h"

namespace patch {

namespace {

constexpr std::size_t kHeadRead = 13;  // tag, new length, name length, first name byte
// Growth steps of the section buffer: at least this, else as much as it already holds.
constexpr std::size_t kMinGrowth = 64 * 1024;

std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
  base::ByteReader reader(std::string_view(bytes).substr(offset, 4));
  std::uint32_t value = 0;
  reader.ReadU32(value);
  return value;
}

}  // namespace

BzUpdateHelper::~BzUpdateHelper() = default;

bool BzUpdateHelper::Open(app::PackedVersion expectedVersion, const std::string& displayName,
                          const std::string& path) {
  expectedVersion_ = expectedVersion;
  displayName_ = displayName;
  auto file = FileByteSource::Open(path);
  if (!file) {
    errorText_ =
        app::Format("打开更新数据文件[%s]失败!\n请确认更新时游戏不在运行。", displayName.c_str());
    return false;
  }
  return Open(expectedVersion, displayName, std::move(file));
}

bool BzUpdateHelper::Open(app::PackedVersion expectedVersion, const std::string& displayName,
                          std::unique_ptr<ByteSource> source) {
  expectedVersion_ = expectedVersion;
  displayName_ = displayName;
  source_ = std::move(source);
  const char* name = displayName_.c_str();
  if (!source_) {
    errorText_ = app::Format("打开更新数据文件[%s]失败!\n请确认更新时游戏不在运行。", name);
    return false;
  }

  char head[kArchiveHeaderSize];
  if (source_->Read(head, sizeof head) != sizeof head) {
    errorText_ = app::Format("读取 %s 文件头信息失败", name);
    return false;
  }
  base::ByteReader reader(std::string_view(head, sizeof head));
  for (auto& field : header_)
    reader.ReadU32(field);
  const auto magic = static_cast<ArchiveMagic>(header_[0]);
  if (magic != ArchiveMagic::kDu1x && magic != ArchiveMagic::kZb1x) {
    errorText_ = app::Format("%s 不是合法的更新文件", name);
    return false;
  }
  if (header_[1] != expectedVersion_) {
    errorText_ = app::Format("%s 版本号不正确!", name);
    return false;
  }
  switch (reader_.Open(*source_)) {
    case BZ_OK:
      opened_ = true;
      return true;
    case BZ_CONFIG_ERROR:
      errorText_ = app::Format("%s BZ_CONFIG_ERROR!", name);
      return false;
    case BZ_PARAM_ERROR:
      errorText_ = app::Format("%s BZ_PARAM_ERROR!", name);
      return false;
    case BZ_IO_ERROR:
      errorText_ = app::Format("%s ferror(f) is nonzero!", name);
      return false;
    case BZ_MEM_ERROR:
      errorText_ = app::Format("%s 解压内存不足!", name);
      return false;
    default:
      return false;
  }
}

BzUpdateHelper::ReadOutcome BzUpdateHelper::ReadInto(std::size_t offset, std::uint64_t count,
                                                     int& status) {
  std::uint64_t got = 0;
  status = BZ_OK;
  while (got < count) {
    const std::uint64_t step =
        std::min<std::uint64_t>(count - got, std::max(kMinGrowth, buffer_.size()));
    const std::size_t at = offset + static_cast<std::size_t>(got);
    try {
      buffer_.resize(at + static_cast<std::size_t>(step));
    } catch (const std::bad_alloc&) {
      return ReadOutcome::kOutOfMemory;
    }
    const std::size_t n = reader_.Read(buffer_.data() + at, static_cast<std::size_t>(step), status);
    got += n;
    if (n < step) break;
    if (status != BZ_OK) break;
  }
  buffer_.resize(offset + static_cast<std::size_t>(got));
  // All bytes with the end of the stream is a complete read; with a failure (a CRC found bad
  // just after the bytes went out) it is not.
  if (got == count && (status == BZ_OK || status == BZ_STREAM_END)) return ReadOutcome::kComplete;
  return status == BZ_MEM_ERROR ? ReadOutcome::kOutOfMemory : ReadOutcome::kShort;
}

std::optional<UpdateSec> BzUpdateHelper::Fail(const char* text) {
  failed_ = true;
  errorText_ = text;
  return std::nullopt;
}

std::optional<UpdateSec> BzUpdateHelper::ReadSection() {
  if (!opened_ || atEnd_ || failed_) return std::nullopt;

  buffer_.assign(kHeadRead, '\0');
  int status = BZ_OK;
  const std::size_t n = reader_.Read(buffer_.data(), kHeadRead, status);
  if (status == BZ_STREAM_END) {
    // Whatever arrived: the archive ends here.
    atEnd_ = true;
    return std::nullopt;
  }
  if (status != BZ_OK || n < kHeadRead)
    return Fail(status == BZ_MEM_ERROR ? "内存不足, 读取UpdateSec头出错" : "读取UpdateSec头出错");

  // 64-bit sums: a name or data length near 4 GiB must not wrap to a small buffer.
  const std::uint32_t nameLength = U32At(buffer_, 8);
  const std::uint64_t headSize = std::uint64_t{kSectionFixedSize} + nameLength;
  if (headSize > sectionLimit_) return Fail("内存不足, 读取UpdateSec 长度出错");
  switch (ReadInto(kHeadRead, headSize - kHeadRead, status)) {
    case ReadOutcome::kComplete:
      break;
    case ReadOutcome::kOutOfMemory:
      return Fail("内存不足, 读取UpdateSec 长度出错");
    case ReadOutcome::kShort:
      return Fail("读取UpdateSec 长度出错");
  }
  // A last section with no data meets the end of the stream here; it is still complete.
  bool streamEnded = status == BZ_STREAM_END;

  const std::uint32_t dataLength = U32At(buffer_, headSize - 4);
  if (headSize + dataLength > sectionLimit_) return Fail("内存不足, 读取UpdateSec Data出错");
  if (dataLength != 0) {
    switch (ReadInto(static_cast<std::size_t>(headSize), dataLength, status)) {
      case ReadOutcome::kComplete:
        break;
      case ReadOutcome::kOutOfMemory:
        return Fail("内存不足, 读取UpdateSec Data出错");
      case ReadOutcome::kShort:
        return Fail("读取UpdateSec Data出错");
    }
    streamEnded = status == BZ_STREAM_END;
  }
  if (streamEnded) atEnd_ = true;

  UpdateSec section;
  section.tag = static_cast<SectionTag>(U32At(buffer_, 0));
  section.newLength = U32At(buffer_, 4);
  section.nameLength = nameLength;
  const std::string_view all(buffer_);
  // The name ends at its first zero; a field without one ends with the field, never later.
  const std::string_view field = all.substr(12, nameLength);
  section.name = field.substr(0, std::min(field.find('\0'), field.size()));
  section.data = all.substr(static_cast<std::size_t>(headSize), dataLength);
  return section;
}

}  // namespace patch
