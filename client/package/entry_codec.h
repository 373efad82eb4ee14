// How an entry's stored bytes turn into its content, and back (for tools and tests): the entry
// cipher of ciphered packages, the scramble of the first bytes, the storage tags and inflation.
// Bytes in, bytes out: no files here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace package {

enum class PackageKind { kPlain, kCiphered };

inline constexpr std::uint32_t kPlainMagic = 0x57444650u;     // "PFDW"
inline constexpr std::uint32_t kCipheredMagic = 0x57444653u;  // "SFDW"

// How the content follows the storage tag. kRaw: no tag, the stored bytes are the content.
enum class Storage { kRaw, kNone, kZlib };
inline constexpr std::uint32_t kTagNone = 0x4E4F4E45u;  // bytes "ENON"
inline constexpr std::uint32_t kTagZlib = 0x5A4C4942u;  // bytes "BILZ"

// Only this many leading bytes of an entry are ciphered, and this many scrambled.
inline constexpr std::size_t kCipheredHead = 512;
inline constexpr std::size_t kScrambledHead = 64;

using AesKey = std::array<std::uint8_t, 16>;

// The key of an entry of a ciphered package, from its identifier and the entry-key constants.
AesKey EntryKey(std::uint32_t id);
// The index key: the index's key material XOR the index mask.
AesKey IndexKey(const AesKey& material);
// E: how many leading stored bytes are ciphered (512, or the size rounded down to 16).
std::size_t CipheredLength(std::size_t storedSize);

// AES-128-ECB without padding, in place; `size` must be a multiple of 16.
bool DecryptEcb(const AesKey& key, char* data, std::size_t size);
bool EncryptEcb(const AesKey& key, char* data, std::size_t size);

// Reverses the first min(size, 64) bytes and XORs them with the scramble mask. Its own inverse.
void Scramble(char* data, std::size_t size);

// The storage of an entry whose stored bytes start with `head` (the first min(S, 64) bytes,
// deciphered): entries of 4 bytes or fewer, or without a tag after undoing the scramble, are raw.
Storage StorageOf(std::string_view head);

// The most a ZLIB entry may inflate to. Entries do not record the size of their content and
// zlib inflates up to about a thousand times, so a package of a few megabytes could otherwise
// ask for gigabytes; no game resource comes near this. An entry that inflates to more is
// damaged, like one that does not inflate at all.
inline constexpr std::size_t kMaxEntryContent = 256 * 1024 * 1024;

// zlib (RFC 1950) inflation into a buffer that starts at 2 x input + 8 bytes and doubles when
// full. nullopt unless the stream ends cleanly within `maxContent` bytes of output.
std::optional<std::string> Inflate(std::string_view stream,
                                   std::size_t maxContent = kMaxEntryContent);

struct DecodedEntry {
  enum class Result {
    kContent,      // `content` holds the entry's content
    kStoredBytes,  // plain entry without storage header: read it in place from the package
    kNoContent,    // plain ZLIB entry that does not inflate: the resource opens empty
  };
  Result result = Result::kNoContent;
  std::string content;
};

// Decodes the S stored bytes of entry `id`. A ciphered entry always has content: when its tag is
// missing or it does not inflate, the content is the deciphered stored bytes.
DecodedEntry DecodeEntry(PackageKind kind, std::uint32_t id, std::string_view stored);

// The stored bytes that decode to `content`; nullopt when that storage cannot express it (raw
// content whose first bytes would read as a tag, a tag with nothing after it, ZLIB content over
// kMaxEntryContent, or zlib failing).
std::optional<std::string> EncodeEntry(PackageKind kind, std::uint32_t id, std::string_view content,
                                       Storage storage);

}  // namespace package
