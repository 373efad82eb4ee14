// Where a patch archive's bytes come from: a file at the program's edge, memory in tests and the
// fuzzer. The archive reader only ever reads forward.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace patch {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to `size` bytes into `out` and returns how many; fewer only at the end of the
  // bytes or on a read error (then Failed() turns true).
  virtual std::size_t Read(char* out, std::size_t size) = 0;
  virtual bool Failed() const = 0;
};

// Reads a byte view; the bytes must outlive the source.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::string_view bytes) : bytes_(bytes) {}
  std::size_t Read(char* out, std::size_t size) override;
  bool Failed() const override { return false; }

 private:
  std::string_view bytes_;
};

// Reads a file opened in binary mode; closed when the source is destroyed.
class FileByteSource final : public ByteSource {
 public:
  // nullptr when the file cannot be opened for reading.
  static std::unique_ptr<FileByteSource> Open(const std::string& path);
  std::size_t Read(char* out, std::size_t size) override;
  bool Failed() const override;

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  explicit FileByteSource(std::FILE* file) : file_(file) {}
  std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace patch
