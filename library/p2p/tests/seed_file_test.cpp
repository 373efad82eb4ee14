/*
 * Tests the seed, which lists each file's id, name, size, md5 and the parts that tile it, plus
 * names that must not exist, and the torrent, which names mirrors, trackers, total size, config
 * file and the seed file itself. ParseSeed takes plain or gzipped XML, normalizes md5 text, and
 * rejects the whole seed with an error text on any missing, malformed or inconsistent attribute.
 * ParseTorrent likewise rejects bad server entries or a missing seed entry, and both builders must
 * round-trip every field.
 */
#include "p2p/torrent/seed_file.h"

#include <array>

#include <gtest/gtest.h>

#include "p2p/torrent/torrent_file.h"

namespace {

using p2p::FileId;
using p2p::PartId;

// The sample has a file with a backslash path and a non-ASCII name, split into parts of 6 and 4
// bytes that cover its 10, and an empty file with no parts. It also has one name in the non-exist
// list, so a round trip covers each kind of entry.
p2p::Seed SampleSeed() {
  p2p::Seed seed;
  p2p::SeedEntry file;
  file.id = FileId(3);
  file.name = "data\\角色.pak";
  file.size = 10;
  file.md5 = std::string(32, 'a');
  file.parts.push_back({PartId(0), 0, 6, std::string(32, 'b')});
  file.parts.push_back({PartId(1), 6, 4, std::string(32, 'c')});
  seed.files.push_back(file);
  p2p::SeedEntry empty;
  empty.id = FileId(4);
  empty.name = "empty.txt";
  empty.md5 = "d41d8cd98f00b204e9800998ecf8427e";
  seed.files.push_back(empty);
  seed.nonExist = {"old\\gone.dat"};
  return seed;
}

// The sizes are asserted before the loops so that neither loop indexes past the shorter table.
void ExpectSameSeed(const p2p::Seed& a, const p2p::Seed& b) {
  ASSERT_EQ(a.files.size(), b.files.size());
  for (const p2p::FileIndex i : a.files.Indices()) {
    EXPECT_EQ(a.files[i].id, b.files[i].id);
    EXPECT_EQ(a.files[i].name, b.files[i].name);
    EXPECT_EQ(a.files[i].size, b.files[i].size);
    EXPECT_EQ(a.files[i].md5, b.files[i].md5);
    ASSERT_EQ(a.files[i].parts.size(), b.files[i].parts.size());
    for (const p2p::PartIndex j : a.files[i].parts.Indices()) {
      EXPECT_EQ(a.files[i].parts[j].id, b.files[i].parts[j].id);
      EXPECT_EQ(a.files[i].parts[j].start, b.files[i].parts[j].start);
      EXPECT_EQ(a.files[i].parts[j].length, b.files[i].parts[j].length);
      EXPECT_EQ(a.files[i].parts[j].md5, b.files[i].parts[j].md5);
    }
  }
  EXPECT_EQ(a.nonExist, b.nonExist);
}

TEST(SeedFile, PlainAndGzipBothRoundTrip) {
  const p2p::Seed seed = SampleSeed();
  const std::string xml = p2p::BuildSeed(seed);
  // The XML and its gzip form must parse to the same seed, so ParseSeed has to tell the two apart
  // by itself.
  for (const std::string& bytes : {xml, p2p::Gzip(xml)}) {
    std::string error;
    const auto parsed = p2p::ParseSeed(bytes, &error);
    ASSERT_TRUE(parsed) << error;
    ExpectSameSeed(seed, *parsed);
  }
  // If Gzip returned its input unchanged, the loop above would test the plain text twice.
  EXPECT_NE(p2p::Gzip(xml), xml);
}

TEST(SeedFile, Md5IsPaddedOrCutAndLowered) {
  // The file's md5 is 30 upper-case characters and becomes lower case padded with "00" to 32; the
  // part's is 34 characters and is cut to its first 32.
  const std::string xml = "<Root><Exist><File id='1' name='a' size='4' md5='" +
                          std::string(30, 'A') + "'><Part id='0' start='0' length='4' md5='" +
                          std::string(32, 'b') + "ff'/></File>" + "</Exist></Root>";
  const auto seed = p2p::ParseSeed(xml);
  ASSERT_TRUE(seed);
  const p2p::SeedEntry& file = seed->files[p2p::FileIndex(0)];
  EXPECT_EQ(file.md5, std::string(30, 'a') + "00");
  EXPECT_EQ(file.parts[p2p::PartIndex(0)].md5, std::string(32, 'b'));
}

TEST(SeedFile, AnyMissingOrMalformedAttributeRejectsTheFile) {
  const std::string part = "<Part id='0' start='0' length='4' md5='" + std::string(32, 'b') + "'/>";
  const std::string md5 = std::string(32, 'a');
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"no id", "<File name='a' size='4' md5='" + md5 + "'>" + part + "</File>"},
      {"id not a number", "<File id='x' name='a' size='4' md5='" + md5 + "'>" + part + "</File>"},
      {"negative size", "<File id='1' name='a' size='-4' md5='" + md5 + "'>" + part + "</File>"},
      {"no name", "<File id='1' size='4' md5='" + md5 + "'>" + part + "</File>"},
      {"no md5", "<File id='1' name='a' size='4'>" + part + "</File>"},
      {"md5 not hex", "<File id='1' name='a' size='4' md5='" + std::string(32, 'g') + "'/>"},
      {"size too big", "<File id='1' name='a' size='99999999999999999999' md5='" + md5 + "'/>"},
      {"part without start", "<File id='1' name='a' size='4' md5='" + md5 +
                                 "'><Part id='0' length='4' md5='" + md5 + "'/></File>"},
      {"part past the end", "<File id='1' name='a' size='4' md5='" + md5 +
                                "'><Part id='0' start='2' length='4' md5='" + md5 + "'/></File>"},
      {"control character in the name",
       "<File id='1' name='a&#10;[Interactive]P2PState=15' size='4' md5='" + md5 + "'>" + part +
           "</File>"},
  };
  // Each case is wrong in one way only, and every rejection must come with an error text,
  // including the line feed hidden in the last name.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(p2p::ParseSeed("<Root><Exist>" + c.file + "</Exist></Root>", &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // A non-exist entry without a name, or with a carriage return in its name, rejects the seed, as
  // do text that is not XML and a root other than Root.
  EXPECT_FALSE(p2p::ParseSeed("<Root><NonExist><File/></NonExist></Root>"));
  EXPECT_FALSE(p2p::ParseSeed("<Root><NonExist><File name='x&#13;'/></NonExist></Root>"));
  EXPECT_FALSE(p2p::ParseSeed("not xml"));
  EXPECT_FALSE(p2p::ParseSeed("<Other/>"));
}

// Parts must tile their file: every byte in exactly one part, in order, none empty or longer than
// the bound, no id twice. Anything else would leave bytes unchecked, write them twice, or make a
// receive buffer as large as the seed says.
TEST(SeedFile, PartsThatDoNotTileTheirFileRejectTheSeed) {
  const std::string md5 = std::string(32, 'a');
  // Builds a one-file seed of the given size whose parts, given as {id, start, length}, appear in
  // the order listed.
  auto fileWith = [&](std::uint64_t size, std::vector<std::array<std::uint64_t, 3>> parts) {
    std::string xml =
        "<Root><Exist><File id='1' name='f' size='" + std::to_string(size) + "' md5='" + md5 + "'>";
    for (const auto& [id, start, length] : parts)
      xml += "<Part id='" + std::to_string(id) + "' start='" + std::to_string(start) +
             "' length='" + std::to_string(length) + "' md5='" + md5 + "'/>";
    return xml + "</File></Exist></Root>";
  };
  // A 1 TiB part is far beyond kMaxPartLength, while the valid case above sits exactly at the
  // bound.
  const std::uint64_t tib = std::uint64_t{1} << 40;
  const struct {
    const char* what;
    std::string xml;
    bool valid;
  } cases[] = {
      {"two parts end to end", fileWith(10, {{0, 0, 6}, {1, 6, 4}}), true},
      {"an empty file without parts", fileWith(0, {}), true},
      {"one part of the largest length",
       fileWith(p2p::kMaxPartLength, {{0, 0, p2p::kMaxPartLength}}), true},
      {"a gap", fileWith(10, {{0, 0, 5}, {1, 6, 4}}), false},
      {"an overlap", fileWith(10, {{0, 0, 6}, {1, 5, 5}}), false},
      {"out of order", fileWith(10, {{1, 6, 4}, {0, 0, 6}}), false},
      {"the end not covered", fileWith(10, {{0, 0, 6}}), false},
      {"a file without parts", fileWith(10, {}), false},
      {"an empty part", fileWith(10, {{0, 0, 0}, {1, 0, 10}}), false},
      {"a part id twice", fileWith(10, {{0, 0, 6}, {0, 6, 4}}), false},
      {"a part of 1 TiB", fileWith(tib, {{0, 0, tib}}), false},
      {"a part one byte over the bound",
       fileWith(p2p::kMaxPartLength + 1, {{0, 0, p2p::kMaxPartLength + 1}}), false},
  };
  for (const auto& c : cases) {
    std::string error;
    // Valid cases must parse; the error is printed either way to show why a case went the wrong
    // way.
    EXPECT_EQ(p2p::ParseSeed(c.xml, &error).has_value(), c.valid) << c.what << ": " << error;
    if (!c.valid) {
      EXPECT_FALSE(error.empty()) << c.what;
    }
  }
}

TEST(SeedFile, DamagedGzipIsRejected) {
  std::string gz = p2p::Gzip(p2p::BuildSeed(SampleSeed()));
  std::string error;
  // Half of a gzip stream must fail, and the error must name gzip, so a damaged archive is
  // reported as such.
  EXPECT_FALSE(p2p::ParseSeed(gz.substr(0, gz.size() / 2), &error));
  EXPECT_NE(error.find("gzip"), std::string::npos);
}

TEST(TorrentFile, RoundTripsEveryElement) {
  p2p::Torrent torrent;
  // The negative factor and a total size above 32 bits must both survive the round trip unchanged.
  torrent.http = {{"http://a.example/p", 10}, {"http://b.example/", -2}};
  torrent.trackers = {{"10.0.0.1", 8000}};
  torrent.totalSize = 123456789012ull;
  torrent.defaultConfigFile = "cfg/server.ini";
  torrent.seedFile.name = "zl.Seed";
  torrent.seedFile.size = 77;
  torrent.seedFile.md5 = std::string(32, 'e');
  std::string error;
  const auto parsed = p2p::ParseTorrent(p2p::BuildTorrent(torrent), &error);
  ASSERT_TRUE(parsed) << error;
  ASSERT_EQ(parsed->http.size(), 2u);
  EXPECT_EQ(parsed->http[1].url, "http://b.example/");
  EXPECT_EQ(parsed->http[1].factor, -2);
  ASSERT_EQ(parsed->trackers.size(), 1u);
  EXPECT_EQ(parsed->trackers[0].port, 8000);
  EXPECT_EQ(parsed->totalSize, torrent.totalSize);
  EXPECT_EQ(parsed->defaultConfigFile, torrent.defaultConfigFile);
  EXPECT_EQ(parsed->seedFile.name, "zl.Seed");
  EXPECT_EQ(parsed->seedFile.size, 77u);
}

TEST(TorrentFile, RejectsAMissingSeedEntryOrBadServers) {
  const std::string file = "<File name='s' size='1' md5='" + std::string(32, '1') + "'/>";
  // The Exist element with its File entry is enough: Server and Extra may be absent.
  EXPECT_TRUE(p2p::ParseTorrent("<Root><Exist>" + file + "</Exist></Root>"));
  // Each text is rejected for one reason: a Server without a seed entry, a factor that is not a
  // number, a port above 65535, an empty TotalSize, or a seed entry without md5.
  const std::string bad[] = {
      "<Root><Server/></Root>",
      "<Root><Server><Http url='http://x/' factor='ten'/></Server><Exist>" + file +
          "</Exist></Root>",
      "<Root><Server><Tracker ip='1.2.3.4' port='70000'/></Server><Exist>" + file +
          "</Exist></Root>",
      "<Root><Extra><TotalSize/></Extra><Exist>" + file + "</Exist></Root>",
      "<Root><Exist><File name='s' size='1'/></Exist></Root>",
  };
  for (const std::string& text : bad)
    EXPECT_FALSE(p2p::ParseTorrent(text)) << text;
}

}  // namespace
