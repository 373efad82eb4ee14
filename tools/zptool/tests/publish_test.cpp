/*
 * Drives the zptool publish command end to end against a temporary server root and checks what it
 * leaves there. The Publish fixture builds three client trees and a sub-version tree. Its Run
 * helper puts the publish arguments together: the root, the base URL, any extra options and two
 * tree directories. PublishAll chains three publishes in order: 1.0.0 to 1.0.1, then 1.0.1 to
 * 1.0.2 with --restart, then sub-version 2 of 1.0.2. Tests then read patch_list.txt and the
 * torrent and seed files under root/zuzod. The last test downloads every archive through nginx and
 * the real downloader and compares the bytes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.h"
#include "core/settings.h"
#include "core/startup_state.h"
#include "doubles/nginx_server.h"
#include "downloader/downloader_control.h"
#include "os/files.h"
#include "p2p/torrent/torrent_file.h"
#include "update/patch_list.h"
#include "zptool_runner.h"

namespace {

using testing::HasSubstr;
using zptool_testing::RunZptool;

// Client trees 1.0.0 -> 1.0.1 -> 1.0.2; a few hundred KB so the download has several parts.
struct Publish : testing::Test {
  // Holds the trees and the server root; gtest builds a new fixture for each test, so every test
  // starts from the same files.
  testing_support::TempDir dir;

  void SetUp() override {
    // Each byte is derived from its index, so the file is not one repeated value.
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
      big[i] = static_cast<char>((i * 7919) >> 3);
    dir.Write("v100/update.ini", "[Setting]\nVersion=1.0.0\n");
    dir.Write("v100/data/big.bin", big);
    dir.Write("v100/gone.txt", "removed in 1.0.1");
    // Changed only after v100 is written, so big.bin in 1.0.0 and 1.0.1 differs by this one byte;
    // v101 also drops gone.txt and adds new.txt.
    big[1000] = 'x';
    dir.Write("v101/update.ini", "[Setting]\nVersion=1.0.1\n");
    dir.Write("v101/data/big.bin", big);
    dir.Write("v101/new.txt", "new in 1.0.1");
    dir.Write("v102/update.ini", "[Setting]\nVersion=1.0.2\n");
    // 1.0.2 appends four bytes to big.bin and keeps new.txt as it was in 1.0.1.
    dir.Write("v102/data/big.bin", big + "tail");
    dir.Write("v102/new.txt", "new in 1.0.1");
    // The sub-version tree has the same version and big.bin as v102 and differs only in new.txt,
    // so its patch is built from v102.
    dir.Write("v102sub/update.ini", "[Setting]\nVersion=1.0.2\n");
    dir.Write("v102sub/data/big.bin", big + "tail");
    dir.Write("v102sub/new.txt", "changed by sub-version 2");
    // publish rejects a --root that is not an existing directory (see the "is not a directory"
    // case), so the empty root is made up front.
    std::filesystem::create_directories(dir / "root");
  }

  // Options in extra go after --url and before the two tree paths; from and to are names under
  // dir, so "v100" becomes dir/v100.
  zptool_testing::Result Run(const std::string& url, std::vector<std::string> extra,
                             const std::string& from, const std::string& to) {
    std::vector<std::string> args = {"publish", "--root", dir / "root", "--url", url};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir / from);
    args.push_back(dir / to);
    return RunZptool(args);
  }

  // Order matters: each run's old tree is the previous run's new tree, and the sub-version publish
  // comes after the 1.0.2 one. An ASSERT failing in this void helper only returns from the helper,
  // so the calling test keeps running.
  void PublishAll(const std::string& url) {
    auto r = Run(url, {"--version", "1.0.1"}, "v100", "v101");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The printed address is the base URL, then "/patch", then the version, then ".zr".
    EXPECT_THAT(r.out, HasSubstr("published patch1.0.1.zr: " + url + "/patch1.0.1.zr\n"));
    r = Run(url, {"--version", "1.0.2", "--restart"}, "v101", "v102");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Run(url, {"--version", "1.0.2", "--sub", "2"}, "v102", "v102sub");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A sub-version archive takes its parent's name with "." and the sub number appended:
    // patch1.0.2.zr becomes patch1.0.2.zr.2.
    EXPECT_THAT(r.out, HasSubstr("published patch1.0.2.zr.2: " + url + "/patch1.0.2.zr.2\n"));
  }
};

TEST_F(Publish, AppendsVersionRecordsToANewPatchListAndLaysOutEachArchive) {
  const std::string url = "http://127.0.0.1:8080";
  PublishAll(url);
  // The sub-version leaves the list alone: the launcher derives its address.
  EXPECT_EQ(dir.Read("root/patch_list.txt"),
            "#bturl http://127.0.0.1:8080\n"
            "#httpurl http://127.0.0.1:8080/\n"
            "1.0.1 http://127.0.0.1:8080/patch1.0.1.zr\n"
            "1.0.2 http://127.0.0.1:8080/patch1.0.2.zr\n"
            "#restart 1.0.2\n");
  // All three archives get a torrent named NAME.data under root/zuzod, including the sub-version
  // one that the list leaves out, and each torrent has the base URL as its only HTTP source.
  for (const std::string name : {"patch1.0.1.zr", "patch1.0.2.zr", "patch1.0.2.zr.2"}) {
    SCOPED_TRACE(name);
    const auto torrent = p2p::ParseTorrent(dir.Read("root/zuzod/" + name + ".data"));
    ASSERT_TRUE(torrent);
    ASSERT_EQ(torrent->http.size(), 1u);
    EXPECT_EQ(torrent->http[0].url, url);
    // One seed per archive: versions sharing "patch1" must not overwrite each other's.
    EXPECT_EQ(torrent->seedFile.name, name + ".Seed");
    EXPECT_EQ(torrent->seedFile.size, dir.Read("root/zuzod/" + name + ".Seed").size());
    // The torrent's total size must match the archive as it is served from the root.
    EXPECT_EQ(torrent->totalSize, dir.Read("root/" + name).size());
  }
  // Only the published files are left on the server root.
  std::vector<std::string> entries;
  // The walk is recursive, so the zuzod folder itself is listed along with its contents; sorting
  // makes the comparison independent of directory order.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "root"))
    entries.push_back(std::filesystem::relative(e.path(), dir / "root").generic_string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{
                         "patch1.0.1.zr", "patch1.0.2.zr", "patch1.0.2.zr.2", "patch_list.txt",
                         "zuzod", "zuzod/patch1.0.1.zr", "zuzod/patch1.0.1.zr.Seed",
                         "zuzod/patch1.0.1.zr.data", "zuzod/patch1.0.2.zr", "zuzod/patch1.0.2.zr.2",
                         "zuzod/patch1.0.2.zr.2.Seed", "zuzod/patch1.0.2.zr.2.data",
                         "zuzod/patch1.0.2.zr.Seed", "zuzod/patch1.0.2.zr.data"}));
  // The torrent's folder serves each archive too: the same file where the disk allows.
  for (const std::string name : {"patch1.0.1.zr", "patch1.0.2.zr", "patch1.0.2.zr.2"}) {
    SCOPED_TRACE(name);
    // std::filesystem::equivalent compares file identity, not content, so two equal copies would
    // fail this check.
    EXPECT_TRUE(std::filesystem::equivalent(dir / ("root/" + name), dir / ("root/zuzod/" + name)));
  }
}

// Publishing 1.0.1 a second time, from v100 to v102, gives different bytes under the same name.
// The root copy and the zuzod copy must both hold the new bytes and still be one file.
TEST_F(Publish, RepublishingANameReplacesTheArchiveInBothPlaces) {
  const std::string url = "http://127.0.0.1:8080";
  auto r = Run(url, {"--version", "1.0.1"}, "v100", "v101");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string first = dir.Read("root/patch1.0.1.zr");
  // The same name made again from other trees: other bytes.
  r = Run(url, {"--version", "1.0.1"}, "v100", "v102");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string second = dir.Read("root/patch1.0.1.zr");
  ASSERT_NE(first, second);
  EXPECT_TRUE(dir.Read("root/zuzod/patch1.0.1.zr") == second);
  EXPECT_TRUE(
      std::filesystem::equivalent(dir / "root/patch1.0.1.zr", dir / "root/zuzod/patch1.0.1.zr"));
}

// Before writing, publish compares the last #bturl and #httpurl lines of an existing list with
// what --url implies: the URL itself, and the URL with a trailing slash. On a mismatch it exits 1;
// with --force it appends anyway.
TEST_F(Publish, RefusesAListOfOtherAddressesUnlessForced) {
  const std::string url = "http://seed.example";
  struct Case {
    const char* what;
    std::string list;
    std::string complaint;  // "" when the list matches
  };
  // The cases are a different host, #httpurl without its trailing slash, and a later #bturl
  // overriding an earlier matching one. There is also a full match, and a list with neither
  // directive, which is accepted.
  const Case cases[] = {
      {"another seed server", "#bturl http://other.example\n1.0.0 http://other.example/p\n",
       "has \"#bturl http://other.example\", not \"#bturl http://seed.example\" as --url gives"},
      {"the mirror without its slash", "#bturl http://seed.example\n#httpurl http://seed.example\n",
       "has \"#httpurl http://seed.example\", not \"#httpurl http://seed.example/\""},
      {"the last of two counts", "#bturl http://seed.example\n#bturl http://old.example\n",
       "has \"#bturl http://old.example\""},
      {"both as --url gives", "#bturl http://seed.example\n#httpurl http://seed.example/\n", ""},
      {"neither directive", "#timeout_to_http 30\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The root is rebuilt for each case, so the archives left by the previous case's forced run
    // don't break the empty-root check below.
    std::filesystem::remove_all(dir / "root");
    std::filesystem::create_directories(dir / "root");
    dir.Write("root/patch_list.txt", c.list);
    auto r = Run(url, {"--version", "1.0.1"}, "v100", "v101");
    const std::string record = "1.0.1 http://seed.example/patch1.0.1.zr\n";
    if (c.complaint.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      // On success the existing text is kept exactly and only the 1.0.1 record is appended.
      EXPECT_EQ(dir.Read("root/patch_list.txt"), c.list + record);
      continue;
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(c.complaint));
    EXPECT_THAT(r.err, HasSubstr("--force"));
    // Refused before anything was written.
    EXPECT_EQ(dir.Read("root/patch_list.txt"), c.list);
    std::vector<std::string> entries;
    // Only the top level is listed: patch_list.txt must be its only entry, which means neither an
    // archive nor the zuzod folder was created before the refusal.
    for (const auto& e : std::filesystem::directory_iterator(dir / "root"))
      entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"patch_list.txt"});

    // The same publish with --force must succeed and append the record below the conflicting
    // lines, leaving those lines unchanged.
    r = Run(url, {"--version", "1.0.1", "--force"}, "v100", "v101");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.Read("root/patch_list.txt"), c.list + record);
  }
}

TEST_F(Publish, AppendsToAnExistingListKeepingItsLines) {
  // The last line has no trailing newline, so publish must end it before appending. With no
  // #httpurl present, only the #bturl line is compared.
  dir.Write("root/patch_list.txt", "#bturl http://seed.example\n#timeout_to_http 30");
  const auto r = Run("http://seed.example", {"--version", "1.0.1"}, "v100", "v101");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(dir.Read("root/patch_list.txt"),
            "#bturl http://seed.example\n#timeout_to_http 30\n"
            "1.0.1 http://seed.example/patch1.0.1.zr\n");
}

// Each case must exit 1 with exactly one stderr line starting "zptool: ". The root must stay
// empty, which shows that the arguments are checked before anything is written.
TEST_F(Publish, RejectsBadArgumentsWithOneLineAndLeavesTheRootAlone) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string root = dir / "root";
  const std::string oldDir = dir / "v100";
  const std::string newDir = dir / "v101";
  // The cases are a missing --url, a trailing slash, a non-http scheme, a non-numeric version,
  // --sub 0, --restart with --sub, and one tree instead of two. The rest are an unknown option, a
  // missing root and a missing old tree.
  const Case cases[] = {
      {{"--root", root, "--version", "1.0.1", oldDir, newDir}, "needs --root, --url and --version"},
      {{"--root", root, "--url", "http://h/", "--version", "1.0.1", oldDir, newDir},
       "without a trailing slash"},
      {{"--root", root, "--url", "ftp://h", "--version", "1.0.1", oldDir, newDir}, "--url wants"},
      {{"--root", root, "--url", "http://h", "--version", "one", oldDir, newDir},
       "'one' is not a version"},
      {{"--root", root, "--url", "http://h", "--version", "1.0.1", "--sub", "0", oldDir, newDir},
       "--sub wants a number from 1"},
      {{"--root", root, "--url", "http://h", "--version", "1.0.1", "--sub", "2", "--restart",
        oldDir, newDir},
       "--restart does not go with --sub"},
      {{"--root", root, "--url", "http://h", "--version", "1.0.1", oldDir}, "needs OLDDIR NEWDIR"},
      {{"--root", root, "--url", "http://h", "--version", "1.0.1", "--bogus", "x", oldDir, newDir},
       "unknown option --bogus"},
      {{"--root", dir / "nowhere", "--url", "http://h", "--version", "1.0.1", oldDir, newDir},
       "is not a directory"},
      {{"--root", root, "--url", "http://h", "--version", "1.0.1", dir / "missing", newDir},
       "is not a directory"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"publish"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = RunZptool(args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    // find returns the first newline, and it must sit at size minus one, so the message is exactly
    // one line that ends in a newline.
    EXPECT_TRUE(r.err.starts_with("zptool: ") && r.err.find('\n') == r.err.size() - 1) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(root)) << c.message;
  }
  // --help is not an error: it exits 0 with the usage on stdout, which names --url, --force and
  // the zuzod layout.
  const auto help = RunZptool({"publish", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, HasSubstr("--url BASEURL"));
  EXPECT_THAT(help.out, HasSubstr("[--force]"));
  EXPECT_THAT(help.out, HasSubstr("SERVERDIR/zuzod/NAME "));
}

// What the launcher does with the published list: parse it, turn each location into the seed
// URL, and fetch through the real downloader from nginx.
TEST_F(Publish, ThePublishedArchivesDownloadThroughTheLauncherByteForByte) {
  // nginx serves the root as it is, so the downloader requests the published files by their paths
  // on disk.
  doubles::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir / "root")) << nginx.Error();
  // The server's own base address is passed as --url, so the list and the torrents point at this
  // nginx.
  const std::string url = nginx.Url("");
  PublishAll(url);

  // Read as a client at 1.0.0, the list yields the 1.0.1 and 1.0.2 records; the sub-version has no
  // line of its own, hence two patches.
  const auto info =
      update::ReadPatchList(dir.Read("root/patch_list.txt"), app::PackVersion("1.0.0"));
  ASSERT_EQ(info.patches.size(), 2u);
  EXPECT_EQ(info.btUrl, url);
  std::vector<update::PatchEntry> plan = info.patches;
  // The sub-version entry, as the launcher appends it for requestedSubVersion 2.
  update::PatchEntry sub = plan.back();
  sub.subVersion = 2;
  // Appending ".2" to the 1.0.2 location gives the patch1.0.2.zr.2 address that the sub-version
  // publish printed.
  sub.location += ".2";
  plan.push_back(sub);

  std::filesystem::create_directories(dir / "client/bin");
  // A global client directory, set before any download; its bin folder was made just above.
  app::clientDir = dir / "client/";
  const std::string target = dir / "client/download/";
  std::filesystem::create_directories(target);
  for (const update::PatchEntry& entry : plan) {
    SCOPED_TRACE(entry.location);
    std::string seedUrl = entry.location;
    // A location starting with the BT base gets "/zuzod/" inserted after the base, and ".data" is
    // then appended, which names the torrent that publish wrote for that archive.
    if (seedUrl.starts_with(info.btUrl))
      seedUrl = info.btUrl + "/zuzod/" + seedUrl.substr(info.btUrl.size());
    seedUrl += ".data";
    // A true result counts as a failed download.
    const bool failed = downloader::RunP2PDownload(seedUrl, target);
    ASSERT_FALSE(failed);
    // The archive name is everything after the last slash of the location, for example
    // patch1.0.2.zr.2.
    const std::string name = entry.location.substr(entry.location.rfind('/') + 1);
    const std::string published = dir.Read("root/" + name);
    ASSERT_FALSE(published.empty());
    EXPECT_TRUE(dir.Read("client/download/" + name) == published) << name;
  }
  // Everything the downloader asked for was there, the archives below the torrent's folder too.
  const std::string log =
      os::ReadWholeFile(nginx.StateDirectory() + "/access.log").value_or("(no log)");
  // The pattern matches any status starting with 20, such as 200 or 206, for the archive under
  // zuzod.
  EXPECT_THAT(log, HasSubstr("GET /zuzod/patch1.0.1.zr HTTP/1.1\" 20")) << log;
  // No request at all may have ended in a 404.
  EXPECT_THAT(log, testing::Not(HasSubstr("\" 404 "))) << log;
}

}  // namespace
