/*
 * Checks zptool seed make, which hashes a directory into a seed file and writes a torrent that
 * points at it. Both outputs are parsed back with the p2p readers. The same arguments are run with
 * and without --gzip, and a table of bad arguments checks the error messages.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/md5.h"
#include "base/test_support/temp_dir.h"
#include "p2p/torrent/seed_file.h"
#include "p2p/torrent/torrent_file.h"
#include "zptool_runner.h"

namespace {

using testing::HasSubstr;
using zptool_testing::RunZptool;

TEST(ZptoolSeed, MakesATorrentAndASeedWithEveryPartHashed) {
  testing_support::TempDir dir;
  const std::string tenBytes = "0123456789";
  dir.Write("files/empty.txt", "");
  dir.Write("files/sub/ten.bin", tenBytes);
  dir.Write("files/four.bin", "abcd");
  // Both runs write to the same out directory, so the gzip run overwrites the plain one.
  for (bool gzip : {false, true}) {
    std::vector<std::string> args = {"seed",     "make",           "--out",       dir / "out",
                                     "--name",   "zl.torrent",     "--http",      "http://a/x,7",
                                     "--http",   "http://b/",      "--tracker",   "10.1.2.3:8000",
                                     "--config", "http://c/s.ini", "--part-size", "4",
                                     "--delete", "old\\gone.dat",  dir / "files"};
    if (gzip) args.push_back("--gzip");
    const auto r = RunZptool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Names are reported with backslash separators, relative to the hashed directory.
    EXPECT_THAT(r.out, HasSubstr("hashed sub\\ten.bin (10 bytes, 3 parts)"));

    // The seed is named after the torrent with its extension replaced: zl.torrent gives zl.Seed.
    const std::string seedBytes = dir.Read("out/zl.Seed");
    // "\x1f\x8b" is the gzip header, and it must be present exactly when --gzip was given.
    EXPECT_EQ(gzip, seedBytes.substr(0, 2) == "\x1f\x8b");
    const auto torrent = p2p::ParseTorrent(dir.Read("out/zl.torrent"));
    ASSERT_TRUE(torrent);
    ASSERT_EQ(torrent->http.size(), 2u);
    EXPECT_EQ(torrent->http[0].url, "http://a/x");
    EXPECT_EQ(torrent->http[0].factor, 7);
    EXPECT_EQ(torrent->http[1].factor, 1);
    ASSERT_EQ(torrent->trackers.size(), 1u);
    EXPECT_EQ(torrent->trackers[0].ip, "10.1.2.3");
    EXPECT_EQ(torrent->defaultConfigFile, "http://c/s.ini");
    // The total is 0 + 10 + 4 = 14 bytes.
    EXPECT_EQ(torrent->totalSize, 14u);
    EXPECT_EQ(torrent->seedFile.name, "zl.Seed");
    EXPECT_EQ(torrent->seedFile.size, seedBytes.size());
    // The torrent records the size and MD5 hex of the seed bytes as written, whether gzipped or
    // not.
    EXPECT_EQ(torrent->seedFile.md5, base::ToHex(base::Md5Of(seedBytes)));

    const auto seed = p2p::ParseSeed(seedBytes);
    ASSERT_TRUE(seed);
    // The expected order is empty.txt, four.bin, then sub\ten.bin, and ten.bin's id equals its
    // index, 2.
    ASSERT_EQ(seed->files.size(), 3u);
    EXPECT_EQ(seed->files[p2p::FileIndex(0)].name, "empty.txt");
    EXPECT_TRUE(seed->files[p2p::FileIndex(0)].parts.empty());
    EXPECT_EQ(seed->files[p2p::FileIndex(1)].name, "four.bin");
    ASSERT_EQ(seed->files[p2p::FileIndex(1)].parts.size(), 1u);
    const p2p::SeedEntry& ten = seed->files[p2p::FileIndex(2)];
    EXPECT_EQ(ten.name, "sub\\ten.bin");
    EXPECT_EQ(ten.id, p2p::FileId(2));
    EXPECT_EQ(ten.md5, base::ToHex(base::Md5Of(tenBytes)));
    ASSERT_EQ(ten.parts.size(), 3u);
    EXPECT_EQ(ten.parts[p2p::PartIndex(2)].start, 8u);
    EXPECT_EQ(ten.parts[p2p::PartIndex(2)].length, 2u);
    EXPECT_EQ(ten.parts[p2p::PartIndex(2)].md5, base::ToHex(base::Md5Of("89")));
    // Each --delete path is kept unchanged in the seed's nonExist list.
    EXPECT_EQ(seed->nonExist, std::vector<std::string>{"old\\gone.dat"});
  }
}

// Each case must exit 1 with a message naming the problem. The problems are no --http, a
// non-numeric factor, a tracker without a port, a part size of 0 or above 67108864, a source
// directory that cannot be listed, and an unknown subcommand.
TEST(ZptoolSeed, BadArgumentsSayWhatIsWrong) {
  testing_support::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"seed", "make", "--out", dir / "o", "--name", "t.x", dir.Path()}, "--http"},
      {{"seed", "make", "--out", dir / "o", "--name", "t.x", "--http", "h,x", dir.Path()},
       "bad factor"},
      {{"seed", "make", "--out", dir / "o", "--name", "t.x", "--http", "h", "--tracker", "ip",
        dir.Path()},
       "IP:PORT"},
      {{"seed", "make", "--out", dir / "o", "--name", "t.x", "--http", "h", "--part-size", "0",
        dir.Path()},
       "positive"},
      {{"seed", "make", "--out", dir / "o", "--name", "t.x", "--http", "h", "--part-size",
        "67108865", dir.Path()},
       "at most 67108864"},
      {{"seed", "make", "--out", dir / "o", "--name", "t.x", "--http", "h", dir / "missing"},
       "cannot list"},
      {{"seed", "bake"}, "unknown subcommand"},
  };
  for (const Case& c : cases) {
    const auto r = RunZptool(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
}

}  // namespace
