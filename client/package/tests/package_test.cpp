/*
 * Tests LoadPackage and the Package lookups on package images held in memory. Header and
 * IndexBytes write the 12-byte header (magic, count, index offset) and the 16-byte index entries
 * as consecutive U32 values. EncryptIndex builds a ciphered index, and Load wraps the bytes in a
 * MemorySource named test.wdf. The tests cover plain and ciphered indexes, each malformed layout
 * the loader must reject, binary search by path, bounds on entry reads and the names of
 * continuation files.
 */
#include "package/package.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "base/byte_io.h"
#include "core/constants.h"
#include "package/name_id.h"
#include "package/package_writer.h"

namespace package {
namespace {

std::string Header(std::uint32_t magic, std::uint32_t count, std::uint32_t indexOffset) {
  return base::ByteWriter().U32(magic).U32(count).U32(indexOffset).Take();
}

// Each entry is four U32 values, 16 bytes in all, in the order id, offset, size, reserved.
std::string IndexBytes(const std::vector<IndexEntry>& entries) {
  base::ByteWriter w;
  for (const IndexEntry& e : entries)
    w.U32(e.id).U32(e.offset).U32(e.size).U32(e.reserved);
  return w.Take();
}

// AES-128 in ECB mode with padding off, so data must already be a multiple of 16 bytes and the
// output has the same size as the input.
std::string EncryptIndex(const std::string& key, const std::string& data) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr,
                     reinterpret_cast<const unsigned char*>(key.data()), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::string out(data.size(), '\0');
  int n = 0;
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

Package Load(const std::string& bytes, std::string* error = nullptr) {
  MemorySource source(bytes);
  return LoadPackage(source, "test.wdf", error);
}

bool SameEntry(const IndexEntry& a, const IndexEntry& b) {
  return a.id == b.id && a.offset == b.offset && a.size == b.size && a.reserved == b.reserved;
}

// The ids ascend, as the binary search needs. The second id is NameId("abc") and carries
// kMicroVersionEntry in reserved. The third entry has a nonzero reserved value that must also
// survive loading.
const std::vector<IndexEntry> kEntries = {
    {0x00000010u, 12, 3, 0},
    {0x10E668B5u, 15, 4, kMicroVersionEntry},
    {0xF0000000u, 19, 1, 7},
};

TEST(Package, PlainIndexAnywhereInTheFile) {
  // Index right after the header, data after it: the layout between is free.
  const std::string bytes = Header(kPlainMagic, 3, 12) + IndexBytes(kEntries) + "stored";
  // The index starts at offset 12, straight after the header, and its 48 bytes run to offset 60,
  // where "stored" follows.
  const Package p = Load(bytes);
  ASSERT_EQ(p.entryCount, 3);
  EXPECT_FALSE(p.ciphered);
  EXPECT_EQ(p.path, "test.wdf");
  ASSERT_EQ(p.index.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(SameEntry(p.index[i], kEntries[i])) << i;
}

// The AES key is the 16 bytes of key material XORed with app::kPackageIndexMask, so LoadPackage
// has to derive the same key from the material in the file.
TEST(Package, CipheredIndexUsesMaterialXorMask) {
  std::string material(16, '\0');
  std::string key(16, '\0');
  for (int i = 0; i < 16; ++i) {
    material[i] = static_cast<char>(0x30 + i);
    key[i] = static_cast<char>(material[i] ^ app::kPackageIndexMask[i]);
  }
  const std::string plain = IndexBytes(kEntries);
  // Traced layout: a 12-byte header, 8 filler bytes so that offset 20 points at the 16 bytes of
  // material, then a U32 length of 48 (3 entries of 16 bytes), then the 48 encrypted bytes. The
  // header offset therefore addresses the key material, not the index.
  const std::string bytes = Header(kCipheredMagic, 3, 20) + "padding!" + material +
                            base::ByteWriter().U32(48).Take() + EncryptIndex(key, plain);
  const Package p = Load(bytes);
  ASSERT_EQ(p.entryCount, 3);
  EXPECT_TRUE(p.ciphered);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(SameEntry(p.index[i], kEntries[i])) << i;
}

TEST(Package, EmptyPackages) {
  EXPECT_EQ(Load(Header(kPlainMagic, 0, 12)).entryCount, 0);
  // An index offset past the end is the last byte: nothing to read for no entries.
  EXPECT_EQ(Load(Header(kPlainMagic, 0, 999)).entryCount, 0);
  // A ciphered package with no entries also loads with a count of 0.
  EXPECT_EQ(Load(LayOutPackage(PackageKind::kCiphered, {})).entryCount, 0);
}

TEST(Package, WhatDoesNotFitIsNotAPackage) {
  const std::string index = IndexBytes(kEntries);
  const std::string material(16, 'k');
  // Worked numbers: a count of 0x10000001 times 16 is 0x100000010, which wraps to 16 in 32 bits,
  // so the size has to be computed without that wrap. Offset 20 leaves only 40 of the 48 index
  // bytes. A ciphered length of 32 is not 3 × 16 = 48, and 0xFFFFFFF0 is far beyond the file.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"header cut", Header(kPlainMagic, 0, 12).substr(0, 11)},
      {"other magic", Header(0x57444651u, 0, 12)},
      {"zip file", "PK\x03\x04" + std::string(20, '\0')},
      {"one entry short", Header(kPlainMagic, 4, 12) + index},
      {"count too large to allocate", Header(kPlainMagic, 0x7FFFFFFFu, 12) + index},
      {"count beyond a signed count", Header(kPlainMagic, 0x80000000u, 12) + index},
      {"count that wraps N x 16", Header(kPlainMagic, 0x10000001u, 12) + index},
      {"index offset past the end", Header(kPlainMagic, 3, 5000) + index},
      {"index offset inside the index", Header(kPlainMagic, 3, 20) + index},
      {"ciphered length not N x 16",
       Header(kCipheredMagic, 3, 12) + material + base::ByteWriter().U32(32).Take() + index},
      {"ciphered length larger than the file", Header(kCipheredMagic, 3, 12) + material +
                                                   base::ByteWriter().U32(48).Take() +
                                                   index.substr(0, 40)},
      {"ciphered key material cut", Header(kCipheredMagic, 0, 12) + material.substr(0, 10)},
      {"ciphered length too large", Header(kCipheredMagic, 0x7FFFFFFFu, 12) + material +
                                        base::ByteWriter().U32(0xFFFFFFF0u).Take() + index},
  };
  for (const auto& c : cases) {
    std::string error;
    const Package p = Load(c.bytes, &error);
    // Every rejected image gives entryCount -1, an empty index, no Find hit and a nonempty error
    // text.
    EXPECT_EQ(p.entryCount, -1) << c.what;
    EXPECT_TRUE(p.index.empty()) << c.what;
    EXPECT_FALSE(p.Find("abc")) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(Package, FindByPathWithBinarySearch) {
  std::vector<StoredEntry> entries;
  const std::vector<std::string> paths = {"login\\config.txt", "login\\main_bkg.png", "a",
                                          "\xB5\xC7\xC2\xBC\\x.png", "deep\\er\\path.dat"};
  for (const auto& path : paths)
    entries.push_back({*NameId(path), "content of " + path, 0});
  // Both layouts must produce an index sorted strictly by id, because Find searches it by binary
  // search.
  for (PackageKind kind : {PackageKind::kPlain, PackageKind::kCiphered}) {
    const Package p = Load(LayOutPackage(kind, entries));
    ASSERT_EQ(p.entryCount, static_cast<std::int32_t>(paths.size()));
    for (std::size_t i = 1; i < p.index.size(); ++i)
      EXPECT_LT(p.index[i - 1].id, p.index[i].id);
    for (const auto& path : paths) {
      const auto found = p.Find(path);
      ASSERT_TRUE(found) << path;
      EXPECT_EQ(found->id, *NameId(path));
      EXPECT_EQ(found->size, ("content of " + path).size());
    }
    // Find hashes with NameId, so differences in case and separator still hit the entry.
    EXPECT_TRUE(p.Find("LOGIN/Config.TXT"));
    EXPECT_TRUE(p.Find("/login/config.txt"));  // a leading "/" is ignored
    // Only one leading slash is dropped; the second slash stays part of the name and changes the
    // id.
    EXPECT_FALSE(p.Find("//login/config.txt"));
    EXPECT_FALSE(p.Find("login\\config.txt2"));
    // A 300-byte path has no NameId because the limit is 255, so Find reports nothing.
    EXPECT_FALSE(p.Find(std::string(300, 'a')));
    // Ids 0 and 0xFFFFFFFF lie below and above every stored id, which probes both ends of the
    // search.
    EXPECT_FALSE(p.FindId(0));
    EXPECT_FALSE(p.FindId(0xFFFFFFFFu));
  }
}

TEST(Package, ReadEntryStaysInsideTheFile) {
  // Both entries start at 44, the 12-byte header plus 32 index bytes. The file is 49 bytes long,
  // so the first entry (size 5) ends exactly at the end of the file and the second (size 6) ends
  // one byte past it.
  std::string bytes =
      Header(kPlainMagic, 2, 12) + IndexBytes({{1, 44, 5, 0}, {2, 44, 6, 0}}) + "12345";
  const Package p = Load(bytes);
  ASSERT_EQ(p.entryCount, 2);
  MemorySource source(bytes);
  const auto inPlace = ReadEntry(p, source, p.index[0]);
  ASSERT_TRUE(inPlace);
  EXPECT_EQ(inPlace->result, DecodedEntry::Result::kStoredBytes);
  EXPECT_FALSE(ReadEntry(p, source, p.index[1]));  // one byte past the end

  // A ciphered entry is read whole: its size is checked before anything is allocated.
  const std::string ciphered =
      LayOutPackage(PackageKind::kCiphered, {{5, std::string(40, 'x'), 0}});
  const Package c = Load(ciphered);
  ASSERT_EQ(c.entryCount, 1);
  IndexEntry huge = c.index[0];
  // A forged size near 4 GiB must be rejected against the file length instead of being allocated.
  huge.size = 0xFFFFFFF0u;
  MemorySource cipheredSource(ciphered);
  EXPECT_FALSE(ReadEntry(c, cipheredSource, huge));
  const auto whole = ReadEntry(c, cipheredSource, c.index[0]);
  ASSERT_TRUE(whole);
  // A ciphered entry comes back decoded as kContent, whereas the plain entry above came back as
  // kStoredBytes.
  EXPECT_EQ(whole->result, DecodedEntry::Result::kContent);
}

TEST(Package, ContinuationPaths) {
  // Continuation n replaces the last character of the extension: 1 to 9 give digits and 10 to 35
  // give the letters a to z, so 35 is z. Neither 0 nor 36 has a name.
  const std::pair<int, const char*> cases[] = {
      {1, "common\\general.wd1"},  {9, "common\\general.wd9"},  {10, "common\\general.wda"},
      {11, "common\\general.wdb"}, {35, "common\\general.wdz"},
  };
  for (const auto& [n, expected] : cases)
    EXPECT_EQ(ContinuationPath("common\\general.wdf", n), expected) << n;
  EXPECT_FALSE(ContinuationPath("common\\general.wdf", 36));
  EXPECT_FALSE(ContinuationPath("common\\general.wdf", 0));
}

}  // namespace
}  // namespace package
