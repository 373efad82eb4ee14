#include "os/encoding.h"

#include <iconv.h>

#include <cerrno>

namespace os {

namespace {

// An iconv_t carries conversion state and must not be shared between threads, so every call
// opens its own descriptor.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole input; nullopt on an invalid, unmappable or truncated sequence.
  std::optional<std::string> Convert(std::string_view input) {
    std::string out;
    // Either direction is at most 3 output bytes per 2 input bytes (or 1:1 for ASCII); start
    // with room for that and grow if a codec surprises us.
    out.resize(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t used = 0;
    // Convert the input, then once more with a null input to flush any pending shift state.
    bool flushing = false;
    while (true) {
      char* dst = out.data() + used;
      std::size_t outLeft = out.size() - used;
      const std::size_t rc = flushing ? iconv(cd_, nullptr, nullptr, &dst, &outLeft)
                                      : iconv(cd_, &in, &inLeft, &dst, &outLeft);
      used = out.size() - outLeft;
      if (rc == static_cast<std::size_t>(-1)) {
        if (errno != E2BIG) {
          // EILSEQ: invalid or unmappable; EINVAL: the input ends inside a multi-byte sequence.
          return std::nullopt;
        }
        out.resize(out.size() * 2);
        continue;
      }
      if (flushing) break;
      if (inLeft == 0) flushing = true;
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t cd_;
};

std::optional<std::string> Convert(const char* to, const char* from, std::string_view input) {
  if (input.empty()) return std::string();
  Converter converter(to, from);
  if (!converter.ok()) return std::nullopt;
  return converter.Convert(input);
}

}  // namespace

std::optional<std::string> GbkToUtf8(std::string_view gbk) {
  return Convert("UTF-8", "GBK", gbk);
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  return Convert("GBK", "UTF-8", utf8);
}

}  // namespace os
