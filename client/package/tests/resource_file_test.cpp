/*
 * Tests how ResourceFile resolves a resource name inside a client directory and reads the result.
 * The Client fixture gives each case a fresh TempDir with its own PackageCache and AbsentPathSet.
 * It writes packages through BuildPackage after converting the UTF-8 paths to GBK, and Lookup
 * opens and reads one name. The cases fix the search order across the opt.wdf overlay,
 * common/general.wdf, loose files, numbered sibling directories and the further directories. They
 * also cover remembered misses, refusal of names that escape the root, and reading raw, tagged,
 * zlib and ciphered entries either in place or from memory.
 */
#include "package/resource_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.h"
#include "os/encoding.h"
#include "package/name_id.h"
#include "package/package_writer.h"

namespace package {
namespace {

// A client directory with its own package cache and absent-path set, as a process would have.
struct Client {
  testing_support::TempDir root;
  // This member is initialised from root, so root has to be declared before it, because member
  // order decides construction order.
  PackageCache packages{root.Path()};
  AbsentPathSet absent;

  // Both pointers refer to members of this Client, so a context must not outlive it.
  ResourceContext Context() { return ResourceContext{&packages, &absent}; }

  // A package of UTF-8 paths (stored in GBK, as the game names them).
  void WritePackage(const std::string& file,
                    const std::vector<std::pair<std::string, std::string>>& entries,
                    Storage storage = Storage::kNone, PackageKind kind = PackageKind::kPlain) {
    std::vector<SourceEntry> sources;
    // Package ids are taken over the GBK bytes, so every path given here must be convertible from
    // UTF-8.
    for (const auto& [path, content] : entries)
      sources.push_back({*os::Utf8ToGbk(path), content, storage});
    std::string bytes, error;
    ASSERT_TRUE(BuildPackage(kind, sources, bytes, error)) << error;
    root.Write(file, bytes);
  }

  // The bytes Open finds, or "<not found>".
  std::string Lookup(const std::string& name) {
    ResourceFile file(Context());
    // A resource that is found but gives nothing to read returns "<empty>", which keeps it
    // distinct from one that is missing.
    if (!file.Open(name)) return "<not found>";
    if (!file.ReadAll()) return "<empty>";
    return std::string(file.Content());
  }
};

TEST(ResourceFile, PackagesComeBeforeLooseFilesAndTheOverlayBeforeBoth) {
  {
    Client c;
    c.WritePackage("common/general.wdf", {{"login\\config.txt", "packaged"}});
    c.root.Write("common/general/login/config.txt", "loose");
    // The package entry wins over a loose file of the same name.
    EXPECT_EQ(c.Lookup("login\\config.txt"), "packaged");
  }
  {
    Client c;
    c.WritePackage("common/general.wdf", {{"login\\config.txt", "packaged"}});
    c.root.Write("common/general/login/config.txt", "loose");
    // opt.wdf keys its entries by the full path including common\general, written here with mixed
    // separators, and it wins over both the package and the loose file.
    c.WritePackage("opt.wdf", {{"common\\general/login\\config.txt", "overlay"}});
    EXPECT_EQ(c.Lookup("login\\config.txt"), "overlay");
    EXPECT_EQ(c.Lookup("login/Config.TXT"), "overlay");
  }
  {
    Client c;
    c.root.Write("common/general/login/config.txt", "loose");
    EXPECT_EQ(c.Lookup("login\\config.txt"), "loose");
  }
}

TEST(ResourceFile, LeadingSlashLooksForALooseFileFirst) {
  Client c;
  c.WritePackage("common/general.wdf",
                 {{"login\\a.txt", "packaged a"}, {"login\\b.txt", "packaged b"}});
  c.root.Write("common/general/login/a.txt", "loose a");
  // With a leading slash the loose file is tried before the package; without the slash the package
  // still wins.
  EXPECT_EQ(c.Lookup("/login/a.txt"), "loose a");
  EXPECT_EQ(c.Lookup("login/a.txt"), "packaged a");
  // Without a loose file the package is next (its lookup ignores the leading "/").
  EXPECT_EQ(c.Lookup("/login/b.txt"), "packaged b");
}

TEST(ResourceFile, FurtherDirectoriesInOrder) {
  // The cases fix this order: common\general first, then common/common/general, then
  // vezarir/common/general, with the package of a further directory consulted as well. A directory
  // outside that list, such as other, is never searched.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> looseFiles;
    std::string packageFile;  // holds "x.txt" = "packaged"
    const char* expected;
  } cases[] = {
      {"common/common\\general as a loose file",
       {{"common/common/general/x.txt", "common"}},
       "",
       "common"},
      {"vezarir/common\\general as a loose file",
       {{"vezarir/common/general/x.txt", "vezarir"}},
       "",
       "vezarir"},
      {"common before vezarir",
       {{"common/common/general/x.txt", "common"}, {"vezarir/common/general/x.txt", "vezarir"}},
       "",
       "common"},
      {"the package of a further directory",
       {{"vezarir/common/general/x.txt", "vezarir"}},
       "common/common/general.wdf",
       "packaged"},
      {"common\\general before the further directories",
       {{"common/general/x.txt", "general"}, {"common/common/general/x.txt", "common"}},
       "",
       "general"},
      {"nowhere", {{"other/common/general/x.txt", "other"}}, "", "<not found>"},
  };
  for (const auto& tc : cases) {
    Client c;
    for (const auto& [path, bytes] : tc.looseFiles)
      c.root.Write(path, bytes);
    // An empty packageFile means no package is written for that case.
    if (!tc.packageFile.empty()) c.WritePackage(tc.packageFile, {{"x.txt", "packaged"}});
    EXPECT_EQ(c.Lookup("x.txt"), tc.expected) << tc.what;
  }
}

TEST(ResourceFile, MissingDirectoryIsProbedOnce) {
  Client c;
  // When common/general does not exist at all, the miss records the NameId of the directory in
  // absent.
  EXPECT_EQ(c.Lookup("x.txt"), "<not found>");
  EXPECT_TRUE(c.absent.Contains(*NameId("common\\general")));
  // It appears later: this process no longer looks there.
  c.root.Write("common/general/x.txt", "late");
  // The file written later is not found, because the directory stays marked for the life of the
  // Client, and the mark covers every name under it, as y.txt shows.
  EXPECT_EQ(c.Lookup("x.txt"), "<not found>");
  EXPECT_EQ(c.Lookup("y.txt"), "<not found>");
}

TEST(ResourceFile, MissingFileIsRemembered) {
  Client c;
  c.root.Write("common/general/other.txt", "other");
  EXPECT_EQ(c.Lookup("Login\\X.txt"), "<not found>");
  // A miss in an existing directory records the PathHash of the lower-case, slash-separated path
  // on disk, not a NameId, and it leaves the directory unmarked.
  EXPECT_TRUE(c.absent.Contains(PathHash("common/general/login/x.txt")));
  EXPECT_FALSE(c.absent.Contains(*NameId("common\\general")));
  c.root.Write("common/general/login/x.txt", "late");
  // The late file is not seen even under a different spelling, because both spellings give the
  // same key, while other files in the same directory are still found.
  EXPECT_EQ(c.Lookup("login/x.txt"), "<not found>");
  EXPECT_EQ(c.Lookup("other.txt"), "other");
}

TEST(ResourceFile, NumberedSiblingDirectories) {
  // Files named a with empty content exist only to create a directory. Siblings run general1 to
  // general9 and then generala. Each one is tried only while the previous one exists, and only
  // when common/general itself exists.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    const char* expected;
  } cases[] = {
      {"in general1", {{"common/general/a", ""}, {"common/general1/x.txt", "one"}}, "one"},
      {"in general2 after general1",
       {{"common/general/a", ""}, {"common/general1/a", ""}, {"common/general2/x.txt", "two"}},
       "two"},
      {"after general9 comes generala",
       {{"common/general/a", ""},
        {"common/general1/a", ""},
        {"common/general2/a", ""},
        {"common/general3/a", ""},
        {"common/general4/a", ""},
        {"common/general5/a", ""},
        {"common/general6/a", ""},
        {"common/general7/a", ""},
        {"common/general8/a", ""},
        {"common/general9/a", ""},
        {"common/generala/x.txt", "a"}},
       "a"},
      {"general2 is not tried without general1",
       {{"common/general/a", ""}, {"common/general2/x.txt", "two"}},
       "<not found>"},
      {"siblings only when general itself exists",
       {{"common/general1/x.txt", "one"}},
       "<not found>"},
  };
  for (const auto& tc : cases) {
    Client c;
    for (const auto& [path, bytes] : tc.files)
      c.root.Write(path, bytes);
    EXPECT_EQ(c.Lookup("x.txt"), tc.expected) << tc.what;
  }
  Client c;
  c.root.Write("common/general/a", "");
  EXPECT_EQ(c.Lookup("x.txt"), "<not found>");
  // When general exists and general1 does not, the missing sibling's NameId is recorded so that it
  // is not probed again.
  EXPECT_TRUE(c.absent.Contains(*NameId("common\\general1")));
}

TEST(ResourceFile, ClientDataNamesWhateverTheirCaseOrCodePage) {
  Client c;
  // The spelling on disk differs in case from every lookup below, so directory and file names must
  // be matched without regard to case.
  c.root.Write("Common/General/Login/Config.TXT", "cased");
  // One spelling per directory, as on the Windows disk the data comes from.
  c.root.Write("Common/General/界面/图.txt", "utf-8 on disk");
  // The package file is found under a different case. Its entry id comes from GBK bytes while the
  // lookup name is UTF-8, so the name has to be converted before it is hashed.
  c.WritePackage("Common/GENERAL.wdf", {{"登录\\背景.txt", "gbk in the package"}});
  EXPECT_EQ(c.Lookup("LOGIN\\config.txt"), "cased");
  // Loose names on disk are UTF-8, so this one matches without any GBK conversion.
  EXPECT_EQ(c.Lookup("界面/图.txt"), "utf-8 on disk");
  EXPECT_EQ(c.Lookup("登录/背景.txt"), "gbk in the package");
}

TEST(ResourceFile, NamesThatLeaveTheClientDirectoryAreRefused) {
  testing_support::TempDir outer;
  outer.Write("secret.txt", "secret");
  outer.Write("client/common/general/ok.txt", "ok");
  // The client root is outer/client, and secret.txt sits one level above it.
  PackageCache packages(outer / "client");
  AbsentPathSet absent;
  ResourceFile file(ResourceContext{&packages, &absent});
  // The name is resolved under common/general, so three ".." steps leave the client directory and
  // the open is refused.
  EXPECT_FALSE(file.Open("../../../secret.txt"));
  EXPECT_TRUE(file.Open("../general/ok.txt"));  // inside: common/general/../general
}

TEST(ResourceFile, ReadsInPlaceOrFromMemory) {
  Client c;
  // Four packages, one kind of storage each: raw in general.wdf, none in .wd1, zlib in .wd2, and
  // zlib inside a ciphered package in .wd3. Each name is found by walking the continuations.
  c.WritePackage("common/general.wdf", {{"raw.bin", "raw bytes of an entry"}}, Storage::kRaw);
  c.WritePackage("common/general.wd1", {{"none.bin", "tagged entry"}}, Storage::kNone);
  c.WritePackage("common/general.wd2", {{"zlib.bin", std::string(5000, 'q')}}, Storage::kZlib);
  c.WritePackage("common/general.wd3", {{"sealed.bin", std::string(700, 's')}}, Storage::kZlib,
                 PackageKind::kCiphered);

  ResourceFile file(c.Context());
  ASSERT_TRUE(file.Open("raw.bin"));
  // A raw entry is not loaded into memory; it is read in place, with Base at the entry's offset in
  // the package file.
  EXPECT_FALSE(file.InMemory());
  EXPECT_EQ(file.Base(), 12);  // the entry's offset in general.wdf
  // 21 is the length of "raw bytes of an entry".
  EXPECT_EQ(file.Size(), 21);
  char buffer[64] = {};
  EXPECT_EQ(file.Read(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "raw");
  // Position 17 leaves the last 4 of the 21 bytes, "ntry".
  file.Seek(17);
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "ntry");
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
  file.Seek(1000);  // clamped to the last byte
  EXPECT_EQ(file.Position(), 20);
  // A negative seek is clamped to 0.
  file.Seek(-5);
  EXPECT_EQ(file.Position(), 0);
  ASSERT_TRUE(file.ReadAll());
  EXPECT_EQ(file.Content(), "raw bytes of an entry");
  // Content is followed by a NUL byte, which can be read one past its size.
  EXPECT_EQ(file.Content().data()[file.Content().size()], '\0');
  EXPECT_FALSE(file.IsOpen());  // ReadAll closes the disk file
  EXPECT_EQ(file.Read(buffer, 1), 0u);

  ASSERT_TRUE(file.Open("none.bin"));
  // A kNone entry is served from memory, unlike the raw one.
  EXPECT_TRUE(file.InMemory());
  EXPECT_TRUE(file.Content().empty());  // the previous content went with the reopen
  ASSERT_TRUE(file.ReadAll());
  EXPECT_EQ(file.Content(), "tagged entry");

  ASSERT_TRUE(file.Open("zlib.bin"));
  ASSERT_TRUE(file.ReadAll());
  EXPECT_EQ(file.Content(), std::string(5000, 'q'));

  // Even with ciphering and zlib storage together, the content comes back as the original 700
  // bytes.
  ASSERT_TRUE(file.Open("sealed.bin"));
  ASSERT_TRUE(file.ReadAll());
  EXPECT_EQ(file.Content(), std::string(700, 's'));

  // After Close, reads return 0 until the next Open.
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Read(buffer, 1), 0u);
}

TEST(ResourceFile, EmptyResources) {
  Client c;
  c.root.Write("common/general/empty.txt", "");
  // A plain ZLIB entry that does not inflate opens empty.
  std::string stored = "BILZ" + std::string(60, 'n');
  // The entry bytes are scrambled by hand and laid out directly, so the test controls exactly what
  // is stored: the tag followed by 60 bytes that are not a zlib stream.
  Scramble(stored.data(), stored.size());
  c.root.Write("common/general.wdf",
               LayOutPackage(PackageKind::kPlain, {{*NameId("broken.bin"), stored, 0}}));

  ResourceFile file(c.Context());
  char byte = 0;
  ASSERT_TRUE(file.Open("empty.txt"));
  EXPECT_EQ(file.Size(), 0);
  // ReadAll returns false when there are zero bytes, even though Open succeeded.
  EXPECT_FALSE(file.ReadAll());
  ASSERT_TRUE(file.Open("broken.bin"));
  EXPECT_EQ(file.Size(), 0);
  EXPECT_EQ(file.Read(&byte, 1), 0u);
  EXPECT_FALSE(file.ReadAll());
}

TEST(ResourceFile, OpenPathViewsAWholeFile) {
  testing_support::TempDir dir;
  dir.Write("Some/File.bin", "whole file");
  // OpenPath needs neither the package cache nor the absent set, so both are null here.
  ResourceFile file(ResourceContext{nullptr, nullptr});
  // The disk holds Some/File.bin and the request is in lower case, so OpenPath also matches names
  // without regard to case.
  ASSERT_TRUE(file.OpenPath(dir / "some/file.bin"));
  // Base 0 and Size 10 make the whole file the view.
  EXPECT_EQ(file.Base(), 0);
  EXPECT_EQ(file.Size(), 10);
  ASSERT_TRUE(file.ReadAll());
  EXPECT_EQ(file.Content(), "whole file");
  EXPECT_FALSE(file.OpenPath(dir / "missing.bin"));
  EXPECT_FALSE(file.OpenPath(dir.Path()));  // a directory is not a file
}

}  // namespace
}  // namespace package
