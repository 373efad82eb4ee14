// MD5 (RFC 1321), streaming and over whole files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

using Md5Digest = std::array<std::uint8_t, 16>;

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Update(const void* data, std::size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // Returns the digest and starts a new one.
  Md5Digest Finish();

 private:
  struct State;
  State* state_;
};

Md5Digest Md5Of(std::string_view bytes);
// Reads the file in blocks of `blockSize` bytes; nullopt when it cannot be opened or read.
std::optional<Md5Digest> Md5OfFile(const std::string& path, std::size_t blockSize = 64 * 1024);
// 32 lower-case hex digits.
std::string ToHex(const Md5Digest& digest);

}  // namespace base
