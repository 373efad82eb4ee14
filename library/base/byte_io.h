// Little-endian byte reader and writer for the file and wire formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace base {

// Reads from a byte view. A read past the end fails, leaves the position unchanged and sets the
// sticky Failed() flag, so a parser may read a whole record and check once.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  std::size_t Position() const { return pos_; }
  std::size_t Remaining() const { return bytes_.size() - pos_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }
  bool Failed() const { return failed_; }

  bool ReadU8(std::uint8_t& out) { return ReadLe(out); }
  bool ReadU16(std::uint16_t& out) { return ReadLe(out); }
  bool ReadU32(std::uint32_t& out) { return ReadLe(out); }
  bool ReadU64(std::uint64_t& out) { return ReadLe(out); }
  bool ReadI32(std::int32_t& out) {
    std::uint32_t u = 0;
    if (!ReadLe(u)) return false;
    out = static_cast<std::int32_t>(u);
    return true;
  }
  // The next `size` bytes as a view into the input.
  bool ReadBytes(std::size_t size, std::string_view& out) {
    if (size > Remaining()) return Fail();
    out = bytes_.substr(pos_, size);
    pos_ += size;
    return true;
  }
  bool Skip(std::size_t size) {
    if (size > Remaining()) return Fail();
    pos_ += size;
    return true;
  }
  bool Seek(std::size_t position) {
    if (position > bytes_.size()) return Fail();
    pos_ = position;
    return true;
  }

 private:
  template <typename T>
  bool ReadLe(T& out) {
    if (sizeof(T) > Remaining()) return Fail();
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      value |=
          static_cast<T>(static_cast<T>(static_cast<std::uint8_t>(bytes_[pos_ + i])) << (8 * i));
    }
    pos_ += sizeof(T);
    out = value;
    return true;
  }
  bool Fail() {
    failed_ = true;
    return false;
  }

  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// Appends little-endian values to a byte string.
class ByteWriter {
 public:
  ByteWriter& U8(std::uint8_t v) { return Le(v); }
  ByteWriter& U16(std::uint16_t v) { return Le(v); }
  ByteWriter& U32(std::uint32_t v) { return Le(v); }
  ByteWriter& U64(std::uint64_t v) { return Le(v); }
  ByteWriter& I32(std::int32_t v) { return Le(static_cast<std::uint32_t>(v)); }
  ByteWriter& Bytes(std::string_view bytes) {
    out_.append(bytes);
    return *this;
  }
  // Overwrites 4 bytes at `offset` (for lengths known only after the body is written).
  void PatchU32(std::size_t offset, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
      out_[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  std::size_t Size() const { return out_.size(); }
  const std::string& Data() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  template <typename T>
  ByteWriter& Le(T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
      out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }

  std::string out_;
};

}  // namespace base
