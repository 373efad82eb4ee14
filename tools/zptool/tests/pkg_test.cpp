/*
 * Runs the pkg subcommands (keys, build, list, cat) and checks their output against the package
 * library. Build, list and cat are checked as a round trip over every storage mode, with and
 * without ciphering. Entries laid out by hand check how cat reads short, tagged, ciphered and
 * broken entries, and damaged files check that list and cat reject them the same way. The refusal
 * tests check that build leaves no output behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "core/constants.h"
#include "os/encoding.h"
#include "package/entry_codec.h"
#include "package/name_id.h"
#include "package/package.h"
#include "package/package_writer.h"
#include "zptool_runner.h"

namespace {

using package::PackageKind;
using zptool_testing::RunZptool;

// Zero-padded lower-case hex of the given width; 16 chars is room for 8 digits and the terminator.
std::string Hex(std::uint32_t v, int digits) {
  char s[16];
  std::snprintf(s, sizeof s, "%0*x", digits, v);
  return s;
}

// Reproducible filler: byte i is (i * 31 + seed) % 251, so Pattern(3, 1) is 1, 32, 63.
std::string Pattern(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 31 + seed) % 251);
  return s;
}

// One line of "pkg list" output, in the same field order.
struct ListedEntry {
  std::string id;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::string reserved;
};

// Reads whitespace-separated groups of four until one fails. A malformed line stops parsing, and
// the size checks that follow catch it.
std::vector<ListedEntry> ParseList(const std::string& out) {
  std::vector<ListedEntry> entries;
  std::istringstream in(out);
  ListedEntry e;
  while (in >> e.id >> e.offset >> e.size >> e.reserved)
    entries.push_back(e);
  return entries;
}

TEST(ZptoolPkg, KeysAreTheConstantsInUse) {
  const auto r = RunZptool({"pkg", "keys"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string mask;
  for (std::uint8_t b : app::kPackageIndexMask)
    mask += Hex(b, 2);
  // The keys command must print exactly the values the client uses: the mask as two hex digits per
  // byte, c1 to c5 as eight digits, and the scramble mask as two.
  EXPECT_EQ(r.out, "index_mask=" + mask + "\nc1=" + Hex(app::kEntryKeyC1, 8) +
                       "\nc2=" + Hex(app::kEntryKeyC2, 8) + "\nc3=" + Hex(app::kEntryKeyC3, 8) +
                       "\nc4=" + Hex(app::kEntryKeyC4, 8) + "\nc5=" + Hex(app::kEntryKeyC5, 8) +
                       "\nscramble=" + Hex(app::kPackageScrambleMask, 2) + "\n");
}

TEST(ZptoolPkg, BuildListCatRoundTrips) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"login/config.txt", "[layout]\r\nx=1\r\n"},
      {"a.bin", "abcd"},
      {"big.bin", Pattern(600, 1)},
      {"twenty.bin", Pattern(20, 2)},
      {"empty.txt", ""},
      {"界面/图.png", Pattern(3000, 3)},
      {"Deep/Er/Path.DAT", std::string(70000, 'z')},
  };
  // Every storage choice, each with and without --ciphered.
  const std::vector<std::vector<std::string>> modes = {
      {},
      {"--store", "none"},
      {"--store", "raw"},
      {"--ciphered"},
      {"--ciphered", "--store", "none"},
      {"--ciphered", "--store", "raw"},
  };
  for (const auto& mode : modes) {
    const std::string what = testing::PrintToString(mode);
    testing_support::TempDir dir;
    for (const auto& [path, bytes] : files)
      dir.Write("src/" + path, bytes);
    std::vector<std::string> build = {"pkg", "build"};
    build.insert(build.end(), mode.begin(), mode.end());
    build.push_back(dir / "out.wdf");
    build.push_back(dir / "src");
    const auto built = RunZptool(build);
    ASSERT_EQ(built.exitCode, 0) << what << built.err;
    EXPECT_THAT(built.out, testing::HasSubstr("7 entries")) << what;

    const std::string pkg = dir.Read("out.wdf");
    // A ciphered package starts with a different 4-byte magic from a plain one.
    const bool ciphered = std::find(mode.begin(), mode.end(), "--ciphered") != mode.end();
    EXPECT_EQ(pkg.substr(0, 4), ciphered ? "SFDW" : "PFDW") << what;

    const auto listed = RunZptool({"pkg", "list", dir / "out.wdf"});
    ASSERT_EQ(listed.exitCode, 0) << what << listed.err;
    const auto entries = ParseList(listed.out);
    ASSERT_EQ(entries.size(), files.size()) << what;
    std::vector<std::string> expectedIds;
    for (const auto& [path, bytes] : files) {
      std::string entryPath = path;
      // Ids come from the GBK bytes of the backslash form of each path.
      std::replace(entryPath.begin(), entryPath.end(), '/', '\\');
      expectedIds.push_back(Hex(*package::NameId(*os::Utf8ToGbk(entryPath)), 8));
    }
    std::sort(expectedIds.begin(), expectedIds.end());  // index order is id order
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].id, expectedIds[i]) << what;
      // build leaves every entry's reserved value at 0.
      EXPECT_EQ(entries[i].reserved, "00000000") << what;
      // Each entry's bytes must lie inside the file.
      EXPECT_LE(entries[i].offset + entries[i].size, pkg.size()) << what;
    }

    for (const auto& [path, bytes] : files) {
      const auto cat = RunZptool({"pkg", "cat", dir / "out.wdf", path});
      EXPECT_EQ(cat.exitCode, 0) << what << path << cat.err;
      EXPECT_EQ(cat.out, bytes) << what << " " << path;
    }
    // Case and separators do not matter inside a package.
    const auto upper = RunZptool({"pkg", "cat", dir / "out.wdf", "LOGIN\\CONFIG.TXT"});
    EXPECT_EQ(upper.out, "[layout]\r\nx=1\r\n") << what;
    // A missing name exits 1 and quotes the name as it was typed.
    const auto missing = RunZptool({"pkg", "cat", dir / "out.wdf", "login/other.txt"});
    EXPECT_EQ(missing.exitCode, 1) << what;
    EXPECT_THAT(missing.err, testing::HasSubstr("no entry 'login/other.txt'"));
  }
}

// Builds an entry's ciphered stored form by encrypting its first CipheredLength(size) bytes in
// place with the key for id.
std::string Cipher(std::uint32_t id, std::string stored) {
  const std::size_t e = package::CipheredLength(stored.size());
  package::EncryptEcb(package::EntryKey(id), stored.data(), e);
  return stored;
}

// Takes a copy and scrambles it in place, giving the form in which bytes sit in a package.
std::string Scrambled(std::string bytes) {
  package::Scramble(bytes.data(), bytes.size());
  return bytes;
}

TEST(ZptoolPkg, HandMadeEntries) {
  // The test asks for "X", so the upper-case name must find the entry made for "x".
  const std::uint32_t id = *package::NameId("x");
  // A ZLIB tag followed by bytes that are not zlib data.
  const std::string notInflating = Scrambled("BILZ" + Pattern(60, 4));
  const struct {
    const char* what;
    PackageKind kind;
    std::string stored;
    int exitCode;
    std::string out;
  } cases[] = {
      {"4-byte entry: its stored bytes", PackageKind::kPlain, Scrambled("ENON"), 0,
       Scrambled("ENON")},
      {"4-byte ciphered entry: its stored bytes", PackageKind::kCiphered, Scrambled("BILZ"), 0,
       Scrambled("BILZ")},
      {"20-byte ciphered entry", PackageKind::kCiphered, Cipher(id, Pattern(20, 5)), 0,
       Pattern(20, 5)},
      {"600-byte ciphered entry", PackageKind::kCiphered, Cipher(id, Pattern(600, 6)), 0,
       Pattern(600, 6)},
      {"10-byte NONE entry", PackageKind::kPlain, Scrambled("ENONabcdef"), 0, "abcdef"},
      {"plain ZLIB entry that does not inflate", PackageKind::kPlain, notInflating, 1, ""},
      {"ciphered ZLIB entry that does not inflate", PackageKind::kCiphered,
       Cipher(id, notInflating), 0, notInflating},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    // One entry with reserved value 0.
    dir.Write("p.wdf", package::LayOutPackage(c.kind, {{id, c.stored, 0}}));
    const auto r = RunZptool({"pkg", "cat", dir / "p.wdf", "X"});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    // Only the plain ZLIB entry fails; the ciphered one that does not inflate is returned as
    // stored.
    if (c.exitCode == 1) {
      EXPECT_THAT(r.err, testing::HasSubstr("does not inflate")) << c.what;
    }
  }
}

TEST(ZptoolPkg, ReservedValuesAreListed) {
  testing_support::TempDir dir;
  dir.Write("p.wdf", package::LayOutPackage(
                         PackageKind::kCiphered,
                         {{0x20, "bb", package::kMicroVersionEntry}, {0x10, "a", 0x12AB}}));
  const auto r = RunZptool({"pkg", "list", dir / "p.wdf"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Data lies after the 12-byte header in id order, so 0x10's 1 byte is at offset 12 and 0x20's 2
  // bytes at 13. kMicroVersionEntry is listed as ffffffff.
  EXPECT_EQ(r.out, "00000010 12 1 000012ab\n00000020 13 2 ffffffff\n");
}

TEST(ZptoolPkg, FilesThatAreNotPackages) {
  // A 16-byte index of four 32-bit words, appended after each broken header.
  const std::string index = base::ByteWriter().U32(1).U32(12).U32(4).U32(0).Take();
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"entry count beyond the file",
       base::ByteWriter().U32(package::kPlainMagic).U32(0x0FFFFFFF).U32(12).Take() + index},
      {"index past the end",
       base::ByteWriter().U32(package::kPlainMagic).U32(1).U32(0xFFFFFF00u).Take() + index},
      {"not a package", "hello, world"},
      {"cut header", "PFDW"},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    dir.Write("p.wdf", c.bytes);
    // list and cat must reject each file alike, with nothing on stdout.
    for (const auto& args : {std::vector<std::string>{"pkg", "list", dir / "p.wdf"},
                             std::vector<std::string>{"pkg", "cat", dir / "p.wdf", "x"}}) {
      const auto r = RunZptool(args);
      EXPECT_EQ(r.exitCode, 1) << c.what;
      EXPECT_EQ(r.out, "") << c.what;
      EXPECT_THAT(r.err, testing::StartsWith("zptool: '" + dir / "p.wdf" + "' is not a package"))
          << c.what;
    }
  }
  // A file that cannot be opened gets its own message, not the "is not a package" one.
  const auto missing = RunZptool({"pkg", "list", "/nonexistent/p.wdf"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, testing::HasSubstr("cannot be opened"));
}

TEST(ZptoolPkg, BuildRefusals) {
  testing_support::TempDir dir;
  // Raw bytes that would read back as a storage tag.
  dir.Write("tagged/x.bin", Scrambled("ENON and more"));
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"pkg", "build", dir / "o.wdf", dir / "missing"}, "is not a directory"},
      {{"pkg", "build", "--store", "lzma", dir / "o.wdf", dir.Path()}, "unknown storage 'lzma'"},
      {{"pkg", "build", "--store"}, "usage: zptool pkg build"},
      {{"pkg", "build", dir / "o.wdf"}, "usage: zptool pkg build"},
      {{"pkg", "build", "--fast", dir / "o.wdf", dir.Path()}, "unknown option '--fast'"},
      {{"pkg", "build", "--store", "raw", dir / "o.wdf", dir / "tagged"}, "cannot be stored raw"},
      {{"pkg", "frob"}, "unknown pkg subcommand 'frob'"},
      {{"pkg"}, "pkg needs a subcommand"},
      {{"pkg", "cat", dir / "o.wdf"}, "usage: zptool pkg cat PKG ENTRY"},
  };
  for (const auto& c : cases) {
    const auto r = RunZptool(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.reason;
    EXPECT_THAT(r.err, testing::StartsWith("zptool: ")) << c.reason;
    EXPECT_THAT(r.err, testing::HasSubstr(c.reason));
  }
  // No refusal leaves o.wdf behind.
  EXPECT_FALSE(dir.Exists("o.wdf"));

  const auto help = RunZptool({"pkg", "build", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Help for one pkg subcommand prints the usage of every pkg subcommand.
  EXPECT_THAT(help.out, testing::HasSubstr("usage: zptool pkg keys"));
  EXPECT_THAT(help.out, testing::HasSubstr("zptool pkg cat PKG ENTRY"));
}

}  // namespace
