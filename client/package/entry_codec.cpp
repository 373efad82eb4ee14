/*
 * Converts an entry between its stored bytes and its content. Decoding first deciphers the leading
 * E bytes of a ciphered entry with AES-ECB under a key derived from the entry id. It then
 * unscrambles up to 64 leading bytes to expose a four-byte little-endian tag. The rest is taken as
 * the content, inflated as a zlib stream, or, with no tag, the stored bytes are the content.
 * EncodeEntry applies the same steps in reverse order: tag, compress, scramble, cipher. Inflate
 * bounds its output so a small stream cannot grow past maxContent.
 */
#include "package/entry_codec.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "core/constants.h"

namespace package {

namespace {

void PutLe(std::uint32_t value, std::uint8_t* out) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetLe(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << (8 * i);
  return value;
}

bool RunEcb(const AesKey& key, char* data, std::size_t size, bool encrypt) {
  // Sizes that are not whole AES blocks are refused because padding is turned off; an empty buffer
  // succeeds without creating a context.
  if (size % 16 != 0) return false;
  if (size == 0) return true;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  if (!ctx) return false;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr,
                        encrypt ? 1 : 0) != 1) {
    return false;
  }
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  auto* bytes = reinterpret_cast<unsigned char*>(data);
  // EVP takes int lengths; entry heads are at most 512 bytes but an index may be larger.
  for (std::size_t done = 0; done < size;) {
    // Each update is capped at 1 << 30 bytes, a multiple of 16 that fits in int, so every chunk is
    // whole blocks and ECB writes exactly as many bytes as it reads.
    const int chunk = static_cast<int>(std::min<std::size_t>(size - done, 1 << 30));
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), bytes + done, &written, bytes + done, chunk) != 1 ||
        written != chunk) {
      return false;
    }
    done += static_cast<std::size_t>(chunk);
  }
  int tail = 0;
  unsigned char unused[16];
  // With padding off and only whole blocks fed, the final call must emit nothing, so any tail
  // counts as failure.
  return EVP_CipherFinal_ex(ctx.get(), unused, &tail) == 1 && tail == 0;
}

// The unscrambled copy of the first min(S, 64) bytes.
std::string UnscrambledHead(std::string_view stored) {
  // Works on a copy so the caller's bytes stay scrambled; Scramble is its own inverse, so
  // scrambling a stored head recovers the original head.
  std::string head(stored.substr(0, std::min(stored.size(), kScrambledHead)));
  Scramble(head.data(), head.size());
  return head;
}

}  // namespace

AesKey EntryKey(std::uint32_t id) {
  // Mixes id with the five entry-key constants into four 32-bit words, each written little-endian
  // into 4 bytes of the key. The same id always yields the same key, which is how EncodeEntry and
  // DecodeEntry agree.
  const std::uint32_t words[4] = {
      (id | app::kEntryKeyC1) ^ (id & app::kEntryKeyC2),
      (id | app::kEntryKeyC3) ^ (id >> 5),
      id ^ app::kEntryKeyC4,
      (id ^ app::kEntryKeyC5) + (id << 8),
  };
  AesKey key;
  for (int i = 0; i < 4; ++i)
    PutLe(words[i], key.data() + 4 * i);
  return key;
}

AesKey IndexKey(const AesKey& material) {
  AesKey key;
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = material[i] ^ app::kPackageIndexMask[i];
  return key;
}

std::size_t CipheredLength(std::size_t storedSize) {
  // E.g. 1000 stored bytes give 512, 100 give 96, and 15 give 0, which callers treat as nothing to
  // cipher.
  return storedSize >= kCipheredHead ? kCipheredHead : storedSize / 16 * 16;
}

bool DecryptEcb(const AesKey& key, char* data, std::size_t size) {
  return RunEcb(key, data, size, false);
}

bool EncryptEcb(const AesKey& key, char* data, std::size_t size) {
  return RunEcb(key, data, size, true);
}

void Scramble(char* data, std::size_t size) {
  // Reversal and a per-byte XOR with one constant commute and each undoes itself, so calling this
  // twice on the same buffer restores it.
  const std::size_t b = std::min(size, kScrambledHead);
  std::reverse(data, data + b);
  for (std::size_t i = 0; i < b; ++i)
    data[i] = static_cast<char>(data[i] ^ app::kPackageScrambleMask);
}

Storage StorageOf(std::string_view head) {
  // A head of 4 bytes or fewer holds at most a tag with nothing after it, so it is never read as
  // tagged.
  if (head.size() <= 4) return Storage::kRaw;
  const std::string unscrambled = UnscrambledHead(head);
  switch (GetLe(unscrambled)) {
    case kTagNone:
      return Storage::kNone;
    case kTagZlib:
      return Storage::kZlib;
    default:
      return Storage::kRaw;
  }
}

std::optional<std::string> Inflate(std::string_view stream, std::size_t maxContent) {
  if (stream.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
  z_stream z{};
  if (inflateInit2(&z, 15) != Z_OK) return std::nullopt;
  // One byte of room past the bound shows a stream that goes beyond it.
  const std::size_t room = maxContent + 1;
  // Starts at 2 x input + 8 but never above room, so a 100-byte stream with maxContent 50 starts
  // with 51 bytes.
  std::string out(std::min(2 * stream.size() + 8, room), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  int rc = Z_OK;
  for (;;) {
    // A full buffer doubles, capped at room. A full buffer already at room means the stream has
    // produced more than maxContent, and the loop stops there.
    if (z.total_out == out.size()) {
      if (out.size() == room) break;
      out.resize(std::min(out.size() * 2, room));
    }
    // zlib counts output space in uInt; hand it the buffer in slices it can count.
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(
        std::min<std::size_t>(out.size() - z.total_out, std::numeric_limits<uInt>::max()));
    rc = inflate(&z, Z_FINISH);
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR with room left means the input ran out before the end of the stream.
    if (z.avail_out != 0 || (rc != Z_OK && rc != Z_BUF_ERROR)) break;
  }
  const std::size_t length = z.total_out;
  // inflateEnd is evaluated first, so the zlib state is freed on every path. The result counts
  // only when the stream ended and stayed within the bound.
  if (inflateEnd(&z) != Z_OK || rc != Z_STREAM_END || length > maxContent) return std::nullopt;
  out.resize(length);
  return out;
}

DecodedEntry DecodeEntry(PackageKind kind, std::uint32_t id, std::string_view stored) {
  using Result = DecodedEntry::Result;
  DecodedEntry decoded;
  std::string bytes(stored);
  if (kind == PackageKind::kCiphered) {
    const std::size_t e = CipheredLength(bytes.size());
    // Id 0 and entries shorter than 16 bytes stay unciphered, matching EncodeEntry.
    if (id != 0 && e != 0) DecryptEcb(EntryKey(id), bytes.data(), e);
  }
  // Only the first 64 bytes are passed, since StorageOf needs nothing past the scrambled head.
  const Storage storage = StorageOf(std::string_view(bytes).substr(0, kScrambledHead));
  if (storage == Storage::kRaw) {
    // A plain raw entry is not copied into content, because the caller reads it straight from the
    // package.
    if (kind == PackageKind::kPlain) {
      decoded.result = Result::kStoredBytes;
    } else {
      decoded.result = Result::kContent;
      decoded.content = std::move(bytes);
    }
    return decoded;
  }

  const std::string head = UnscrambledHead(bytes);
  // Rebuilds the whole entry with only its head unscrambled, since bytes past the first 64 are
  // never scrambled.
  std::string unscrambled = head + bytes.substr(head.size());
  if (storage == Storage::kNone) {
    decoded.result = Result::kContent;
    // Drops the four tag bytes; the remainder is the content.
    decoded.content = unscrambled.substr(4);
    return decoded;
  }
  if (auto inflated = Inflate(std::string_view(unscrambled).substr(4))) {
    decoded.result = Result::kContent;
    decoded.content = std::move(*inflated);
  } else if (kind == PackageKind::kCiphered) {
    decoded.result = Result::kContent;
    decoded.content = std::move(bytes);
  } else {
    decoded.result = Result::kNoContent;
  }
  return decoded;
}

std::optional<std::string> EncodeEntry(PackageKind kind, std::uint32_t id, std::string_view content,
                                       Storage storage) {
  std::string stored;
  if (storage == Storage::kRaw) {
    stored.assign(content);
    // Raw content whose head would unscramble to a tag cannot be stored raw, since a reader would
    // decode it as tagged.
    if (StorageOf(std::string_view(stored).substr(0, kScrambledHead)) != Storage::kRaw) {
      return std::nullopt;
    }
  } else {
    std::uint8_t tag[4];
    PutLe(storage == Storage::kNone ? kTagNone : kTagZlib, tag);
    stored.assign(reinterpret_cast<const char*>(tag), 4);
    if (storage == Storage::kNone) {
      stored.append(content);
    } else if (content.size() > kMaxEntryContent) {
      return std::nullopt;  // readers would take it for a damaged entry
    } else {
      uLongf size = compressBound(static_cast<uLong>(content.size()));
      std::string packed(size, '\0');
      if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                    reinterpret_cast<const Bytef*>(content.data()),
                    static_cast<uLong>(content.size()), Z_BEST_COMPRESSION) != Z_OK) {
        return std::nullopt;
      }
      stored.append(packed, 0, size);
    }
    // Four bytes or fewer read as raw, whatever they hold.
    if (stored.size() <= 4) return std::nullopt;
    // Scrambling comes after the tag and payload are assembled and before the cipher, the reverse
    // of DecodeEntry's order.
    Scramble(stored.data(), stored.size());
  }
  if (kind == PackageKind::kCiphered) {
    const std::size_t e = CipheredLength(stored.size());
    // Only a cipher failure fails the encode. Id 0 or a result under 16 bytes is stored
    // unciphered, as DecodeEntry expects.
    if (id != 0 && e != 0 && !EncryptEcb(EntryKey(id), stored.data(), e)) return std::nullopt;
  }
  return stored;
}

}  // namespace package
