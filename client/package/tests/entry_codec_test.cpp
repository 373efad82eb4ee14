#include "package/entry_codec.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "core/constants.h"

namespace package {
namespace {

std::string Le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// Entry key built straight from the constants, independently of the code under test.
std::string ExpectedEntryKey(std::uint32_t i) {
  return Le32((i | app::kEntryKeyC1) ^ (i & app::kEntryKeyC2)) +
         Le32((i | app::kEntryKeyC3) ^ (i >> 5)) + Le32(i ^ app::kEntryKeyC4) +
         Le32((i ^ app::kEntryKeyC5) + (i << 8));
}

// AES-128-ECB through OpenSSL directly, as another writer of ciphered packages would do it.
std::string AesEcb(const std::string& key, const std::string& data, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr,
                    reinterpret_cast<const unsigned char*>(key.data()), nullptr, encrypt);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::string out(data.size(), '\0');
  int n = 0;
  EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                   reinterpret_cast<const unsigned char*>(data.data()),
                   static_cast<int>(data.size()));
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// Scramble written out: reverse, then XOR each byte with the mask.
std::string ScrambledByHand(std::string bytes) {
  const std::size_t b = std::min<std::size_t>(bytes.size(), 64);
  std::string head(bytes.rbegin() + static_cast<long>(bytes.size() - b), bytes.rend());
  for (char& c : head)
    c = static_cast<char>(c ^ app::kPackageScrambleMask);
  return head + bytes.substr(b);
}

std::string Zlib(const std::string& content) {
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size,
           reinterpret_cast<const Bytef*>(content.data()), static_cast<uLong>(content.size()));
  out.resize(size);
  return out;
}

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>('a' + i % 23);
  return s;
}

std::string KeyString(const AesKey& key) {
  return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

TEST(EntryCodec, KeysFollowTheConstants) {
  for (std::uint32_t id : {0u, 1u, 0x12345678u, 0xFFFFFFFFu, 0x10E668B5u})
    EXPECT_EQ(KeyString(EntryKey(id)), ExpectedEntryKey(id)) << std::hex << id;

  AesKey material;
  for (std::size_t i = 0; i < 16; ++i)
    material[i] = static_cast<std::uint8_t>(i * 17);
  const AesKey key = IndexKey(material);
  for (std::size_t i = 0; i < 16; ++i)
    EXPECT_EQ(key[i], material[i] ^ app::kPackageIndexMask[i]);
}

TEST(EntryCodec, CipheredLength) {
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 0},     {4, 0},     {15, 0},    {16, 16},       {20, 16},
      {511, 496}, {512, 512}, {600, 512}, {1 << 20, 512},
  };
  for (const auto& [size, expected] : cases)
    EXPECT_EQ(CipheredLength(size), expected) << size;
}

TEST(EntryCodec, ScrambleReversesAndMasksTheFirst64Bytes) {
  for (std::size_t n : {0u, 1u, 4u, 5u, 63u, 64u, 65u, 200u}) {
    const std::string plain = Pattern(n);
    std::string bytes = plain;
    Scramble(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, ScrambledByHand(plain)) << n;
    Scramble(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, plain) << n;
  }
}

TEST(EntryCodec, StorageTagsAfterUndoingTheScramble) {
  EXPECT_EQ(StorageOf(ScrambledByHand("ENONxyz")), Storage::kNone);
  EXPECT_EQ(StorageOf(ScrambledByHand("BILZxyz")), Storage::kZlib);
  EXPECT_EQ(StorageOf(ScrambledByHand("ZLIBxyz")), Storage::kRaw);
  EXPECT_EQ(StorageOf("ENONxyz"), Storage::kRaw);  // the tag itself, not scrambled
  // Four bytes or fewer never carry a tag.
  EXPECT_EQ(StorageOf(ScrambledByHand("ENON")), Storage::kRaw);
}

TEST(EntryCodec, InflateGrowsItsBufferAndFailsOnBadStreams) {
  const std::string big(1 << 20, 'z');  // inflates far beyond 2 x input + 8
  EXPECT_EQ(Inflate(Zlib(big)), big);
  EXPECT_EQ(Inflate(Zlib("")), "");
  EXPECT_EQ(Inflate(Zlib("hello")), "hello");

  const std::string stream = Zlib(Pattern(5000));
  EXPECT_FALSE(Inflate(stream.substr(0, stream.size() - 3)).has_value());  // cut
  EXPECT_FALSE(Inflate("").has_value());
  EXPECT_FALSE(Inflate("not a zlib stream").has_value());
  std::string corrupt = stream;
  corrupt[stream.size() - 1] ^= 1;  // Adler-32 check fails
  EXPECT_FALSE(Inflate(corrupt).has_value());
}

TEST(EntryCodec, InflateStopsAtItsBound) {
  const std::string content = Pattern(5000);
  const std::string stream = Zlib(content);
  struct Case {
    std::size_t maxContent;
    bool inflates;
  };
  // Bounds below and above the first buffer (2 x input + 8) and its doublings.
  const Case cases[] = {{5000, true}, {4999, false}, {6000, true},
                        {100, false}, {0, false},    {1 << 20, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxContent);
    const auto inflated = Inflate(stream, c.maxContent);
    ASSERT_EQ(inflated.has_value(), c.inflates);
    if (c.inflates) {
      EXPECT_EQ(*inflated, content);
    }
  }
  EXPECT_EQ(Inflate(Zlib(""), 0), "");
}

// A zlib stream of `size` zero bytes, made a megabyte at a time: a few hundred kilobytes that
// inflate to far more.
std::string ZlibOfZeros(std::size_t size) {
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  for (std::size_t left = size;;) {
    const std::size_t n = std::min(left, zeros.size());
    left -= n;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(n);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      rc = deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return out;
}

using Result = DecodedEntry::Result;

TEST(EntryCodec, AnEntryThatInflatesPastTheBoundIsDamaged) {
  // Less than a megabyte stored, one byte more than the bound once inflated.
  const std::string stream = ZlibOfZeros(kMaxEntryContent + 1);
  ASSERT_LT(stream.size(), 1u << 20);
  const std::string stored = ScrambledByHand("BILZ" + stream);
  EXPECT_EQ(DecodeEntry(PackageKind::kPlain, 9, stored).result, Result::kNoContent);

  // Ciphered: a damaged ZLIB entry is its deciphered stored bytes.
  const std::uint32_t id = 0xCAFEF00Du;
  const std::string ciphered =
      AesEcb(ExpectedEntryKey(id), stored.substr(0, 512), true) + stored.substr(512);
  const DecodedEntry decoded = DecodeEntry(PackageKind::kCiphered, id, ciphered);
  EXPECT_EQ(decoded.result, Result::kContent);
  EXPECT_TRUE(decoded.content == stored);

  // The writer does not make what readers would refuse.
  EXPECT_FALSE(
      EncodeEntry(PackageKind::kPlain, 9, std::string(kMaxEntryContent + 1, 'x'), Storage::kZlib));
}

TEST(EntryCodec, FourByteEntryIsItsStoredBytes) {
  // Even when the four bytes are a scrambled tag: too short to carry one.
  const std::string stored = ScrambledByHand("ENON");
  EXPECT_EQ(DecodeEntry(PackageKind::kPlain, 7, stored).result, Result::kStoredBytes);
  const DecodedEntry ciphered = DecodeEntry(PackageKind::kCiphered, 7, stored);
  EXPECT_EQ(ciphered.result, Result::kContent);
  EXPECT_EQ(ciphered.content, stored);
}

TEST(EntryCodec, PlainEntries) {
  // 10 bytes with the NONE tag: 6 bytes of content, all from the unscrambled block.
  const DecodedEntry none = DecodeEntry(PackageKind::kPlain, 9, ScrambledByHand("ENONabcdef"));
  EXPECT_EQ(none.result, Result::kContent);
  EXPECT_EQ(none.content, "abcdef");

  // Longer than the scrambled head: the rest is stored as it is.
  const std::string long_content = Pattern(300);
  const DecodedEntry longNone =
      DecodeEntry(PackageKind::kPlain, 9, ScrambledByHand("ENON" + long_content));
  EXPECT_EQ(longNone.content, long_content);

  const DecodedEntry zlib =
      DecodeEntry(PackageKind::kPlain, 9, ScrambledByHand("BILZ" + Zlib(long_content)));
  EXPECT_EQ(zlib.result, Result::kContent);
  EXPECT_EQ(zlib.content, long_content);

  const DecodedEntry broken =
      DecodeEntry(PackageKind::kPlain, 9, ScrambledByHand("BILZ" + Pattern(40)));
  EXPECT_EQ(broken.result, Result::kNoContent);

  EXPECT_EQ(DecodeEntry(PackageKind::kPlain, 9, Pattern(100)).result, Result::kStoredBytes);
}

TEST(EntryCodec, CipheredEntriesHaveOnlyTheirHeadCiphered) {
  const std::uint32_t id = 0x10E668B5u;
  const std::string key = ExpectedEntryKey(id);
  // Raw contents: only the first E bytes are ciphered and the scramble is not undone.
  for (std::size_t size : {20u, 600u, 31u, 512u}) {
    const std::string content = Pattern(size);
    const std::size_t e = size >= 512 ? 512 : size / 16 * 16;
    const std::string stored = AesEcb(key, content.substr(0, e), true) + content.substr(e);
    const DecodedEntry decoded = DecodeEntry(PackageKind::kCiphered, id, stored);
    EXPECT_EQ(decoded.result, Result::kContent);
    EXPECT_EQ(decoded.content, content) << size;
  }
  // Identifier 0 is never ciphered.
  EXPECT_EQ(DecodeEntry(PackageKind::kCiphered, 0, Pattern(40)).content, Pattern(40));
}

TEST(EntryCodec, CipheredTaggedEntries) {
  const std::uint32_t id = 0xCAFEF00Du;
  const std::string key = ExpectedEntryKey(id);
  auto cipher = [&](const std::string& plain) {
    const std::size_t e = plain.size() >= 512 ? 512 : plain.size() / 16 * 16;
    return AesEcb(key, plain.substr(0, e), true) + plain.substr(e);
  };
  const std::string content = Pattern(1000);
  EXPECT_EQ(
      DecodeEntry(PackageKind::kCiphered, id, cipher(ScrambledByHand("ENON" + content))).content,
      content);
  EXPECT_EQ(DecodeEntry(PackageKind::kCiphered, id, cipher(ScrambledByHand("BILZ" + Zlib(content))))
                .content,
            content);
  // ZLIB that does not inflate: the content is the deciphered stored bytes.
  const std::string bad = ScrambledByHand("BILZ" + Pattern(50));
  const DecodedEntry broken = DecodeEntry(PackageKind::kCiphered, id, cipher(bad));
  EXPECT_EQ(broken.result, Result::kContent);
  EXPECT_EQ(broken.content, bad);
}

TEST(EntryCodec, EncodeRoundTrips) {
  for (PackageKind kind : {PackageKind::kPlain, PackageKind::kCiphered}) {
    for (Storage storage : {Storage::kNone, Storage::kZlib, Storage::kRaw}) {
      for (std::size_t size : {1u, 4u, 5u, 16u, 20u, 63u, 64u, 65u, 511u, 512u, 600u, 5000u}) {
        const std::string content = Pattern(size);
        const auto stored = EncodeEntry(kind, 0x5A5A1234u, content, storage);
        ASSERT_TRUE(stored.has_value()) << size;
        const DecodedEntry decoded = DecodeEntry(kind, 0x5A5A1234u, *stored);
        if (kind == PackageKind::kPlain && storage == Storage::kRaw) {
          EXPECT_EQ(decoded.result, Result::kStoredBytes);
          EXPECT_EQ(*stored, content);
        } else {
          EXPECT_EQ(decoded.result, Result::kContent);
          EXPECT_EQ(decoded.content, content)
              << static_cast<int>(kind) << " " << static_cast<int>(storage) << " " << size;
        }
      }
    }
  }
}

TEST(EntryCodec, EncodeRefusesWhatCannotBeReadBack) {
  // Raw bytes that would read as a tag.
  EXPECT_FALSE(EncodeEntry(PackageKind::kPlain, 1, ScrambledByHand("ENONabc"), Storage::kRaw));
  // A tag with nothing after it is four bytes, read as raw.
  EXPECT_FALSE(EncodeEntry(PackageKind::kPlain, 1, "", Storage::kNone));
  EXPECT_EQ(EncodeEntry(PackageKind::kPlain, 1, "", Storage::kRaw), "");
}

}  // namespace
}  // namespace package
