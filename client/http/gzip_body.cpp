/*
 * Turns a body that may carry the gzip content coding back into plain bytes, entirely in memory.
 * Data without the gzip magic is returned as it is, within the same output bound. Otherwise an
 * Inflater owns one zlib stream that takes only the gzip wrapper. The loop feeds the input,
 * inflates into a fixed buffer and checks the bound before each append. At the end of each member
 * it restarts the stream only when another member's magic follows.
 */
#include "http/gzip_body.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace http {

namespace {

bool StartsWithGzipMagic(std::string_view data) {
  return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1F &&
         static_cast<unsigned char>(data[1]) == 0x8B;
}

// Owns the z_stream; inflateEnd runs only when the init succeeded, so a failed init is never torn
// down.
class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&stream_, 15 + 16) == Z_OK; }  // 16: gzip wrapper only
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

}  // namespace

std::optional<std::string> DecodeGzipOrPlain(std::string_view data, std::size_t maxOutput) {
  if (!StartsWithGzipMagic(data)) {
    // Plain data is held to the same bound as decoded data.
    if (data.size() > maxOutput) return std::nullopt;
    return std::string(data);
  }
  Inflater inflater;
  if (!inflater.ok()) return std::nullopt;
  z_stream& z = inflater.stream();
  std::string out;
  char buffer[16384];
  auto feed = [&] {
    if (z.avail_in == 0 && !data.empty()) {
      // avail_in is a uInt, so a larger input goes in as slices that later rounds of feed hand
      // over as the stream empties.
      const std::size_t n = std::min<std::size_t>(data.size(), UINT_MAX);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      z.avail_in = static_cast<uInt>(n);
      data.remove_prefix(n);
    }
  };
  for (;;) {
    feed();
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = sizeof buffer - z.avail_out;
    // Written as a subtraction so it cannot overflow; out.size() never passes maxOutput.
    if (produced > maxOutput - out.size()) return std::nullopt;
    out.append(buffer, produced);
    if (rc == Z_OK) continue;
    if (rc != Z_STREAM_END) return std::nullopt;  // corrupt, or the input ended inside a member
    // A member can end exactly where a slice ends while more data remains, so feed again before
    // looking for the next magic.
    feed();
    const std::string_view rest(reinterpret_cast<const char*>(z.next_in), z.avail_in);
    // The reader goes on with another member only when one starts here; anything else after
    // a complete member is trailing garbage that it ignores.
    if (!StartsWithGzipMagic(rest)) return out;
    // The reset keeps next_in and avail_in, so the next round decodes the following member from
    // where this one ended.
    if (inflateReset(&z) != Z_OK) return std::nullopt;
  }
}

}  // namespace http
