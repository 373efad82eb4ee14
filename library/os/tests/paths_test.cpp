#include "os/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/test_support/temp_dir.h"

namespace {

using testing_support::TempDir;

TEST(Paths, ToSlashes) {
  EXPECT_EQ(os::ToSlashes(""), "");
  EXPECT_EQ(os::ToSlashes("a\\b/c\\\\d"), "a/b/c//d");
}

TEST(Paths, EqualsIgnoreCaseIsAsciiOnly) {
  EXPECT_TRUE(os::EqualsIgnoreCase("", ""));
  EXPECT_TRUE(os::EqualsIgnoreCase("Data\\Map.INI", "data\\map.ini"));
  EXPECT_FALSE(os::EqualsIgnoreCase("abc", "abd"));
  EXPECT_FALSE(os::EqualsIgnoreCase("abc", "abcd"));
  // '@' and '`' sit next to 'A' and 'a'; a sloppy fold would call them equal to letters.
  EXPECT_FALSE(os::EqualsIgnoreCase("@", "`"));
  EXPECT_FALSE(os::EqualsIgnoreCase("[", "{"));
  // GBK bytes are not letters: 0xC1 and 0xE1 differ by the same 0x20 as 'A' and 'a'.
  EXPECT_FALSE(os::EqualsIgnoreCase("\xC1", "\xE1"));
  EXPECT_TRUE(os::EqualsIgnoreCase("\xBF\xCD", "\xBF\xCD"));
}

TEST(Paths, FileNameAndDirectoryPart) {
  struct Case {
    const char* path;
    const char* file;
    const char* directory;
  };
  const Case cases[] = {
      {"", "", ""},
      {"file.txt", "file.txt", ""},
      {"/abs/dir/file.txt", "file.txt", "/abs/dir/"},
      {"data\\map\\a.ini", "a.ini", "data\\map\\"},
      {"mixed\\dir/name", "name", "mixed\\dir/"},
      {"mixed/dir\\name", "name", "mixed/dir\\"},
      {"dir/", "", "dir/"},
      {"/", "", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::FileName(c.path), c.file) << c.path;
    EXPECT_EQ(os::DirectoryPart(c.path), c.directory) << c.path;
  }
}

// A tree whose names differ from the way data spells them.
class PathsOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("Data/Map/Level1.DAT", "x");
    dir_.Write("Data/readme.txt", "x");
    // Three names that differ only in case.
    dir_.Write("Mix/ABC", "1");
    dir_.Write("Mix/Abc", "2");
    dir_.Write("Mix/abc", "3");
    dir_.Write("Mix/Only/x", "x");
  }
  std::string Root() const { return dir_.Path(); }

  TempDir dir_;
};

TEST_F(PathsOnDisk, ResolveCaseInsensitive) {
  struct Case {
    const char* in;  // below the root
    const char* out;
  };
  const Case cases[] = {
      {"Data/Map/Level1.DAT", "Data/Map/Level1.DAT"},
      {"data/map/level1.dat", "Data/Map/Level1.DAT"},
      {"DATA\\MAP\\LEVEL1.dat", "Data/Map/Level1.DAT"},
      {"data\\map/Level1.dat", "Data/Map/Level1.DAT"},
      {"data//map\\\\level1.dat", "Data/Map/Level1.DAT"},
      {"data/map/", "Data/Map"},
      // Exact spelling wins among names that differ only in case, else the least in byte order.
      {"mix/abc", "Mix/abc"},
      {"mix/Abc", "Mix/Abc"},
      {"mix/aBC", "Mix/ABC"},
      // From the first component that matches nothing on, the rest stays as written.
      {"data/New/Level1.DAT", "Data/New/Level1.DAT"},
      {"data/readme.txt/inner", "Data/readme.txt/inner"},
      {"data/MAP/new.dat", "Data/Map/new.dat"},
      {"mix/ONLY/X", "Mix/Only/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::ResolveCaseInsensitive(Root() + "/" + c.in), Root() + "/" + c.out) << c.in;
  }
}

TEST_F(PathsOnDisk, ResolveRelativeToCurrentDirectory) {
  const std::string saved = os::CurrentDirectory();
  ASSERT_TRUE(os::SetCurrentDirectory(Root()));
  EXPECT_EQ(os::ResolveCaseInsensitive("data\\MAP\\level1.dat"), "Data/Map/Level1.DAT");
  EXPECT_EQ(os::ResolveCaseInsensitive("./data/missing"), "./Data/missing");
  EXPECT_EQ(os::ResolveCaseInsensitive("nothing/here"), "nothing/here");
  EXPECT_EQ(os::ResolveCaseInsensitive(""), "");
  // An empty root is the current directory; the result must not become absolute.
  EXPECT_EQ(os::ConfinePath("", "data\\MAP"), "Data/Map");
  EXPECT_EQ(os::ConfinePath("", ".."), std::nullopt);
  ASSERT_TRUE(os::SetCurrentDirectory(saved));
}

TEST(Paths, ResolveAbsoluteRoot) {
  EXPECT_EQ(os::ResolveCaseInsensitive("/"), "/");
  EXPECT_EQ(os::ResolveCaseInsensitive("\\\\"), "/");
  // Nothing in the root directory is spelled like this, so it is kept as written.
  EXPECT_EQ(os::ResolveCaseInsensitive("/No-Such-Dir-zp/x"), "/No-Such-Dir-zp/x");
}

TEST_F(PathsOnDisk, ConfinePath) {
  struct Case {
    const char* relative;
    std::optional<std::string> expected;  // below the root; nullopt: refused
  };
  const Case cases[] = {
      {"data/map/level1.dat", "Data/Map/Level1.DAT"},
      {"DATA\\Map\\LEVEL1.DAT", "Data/Map/Level1.DAT"},
      {"data\\\\map//./level1.dat", "Data/Map/Level1.DAT"},
      {"./data/new.txt", "Data/new.txt"},
      {"data/x/../readme.TXT", "Data/readme.txt"},
      {"a/../b", "b"},
      {"data/map/..", "Data"},
      {"new/sub\\file", "new/sub/file"},
      {"data/", "Data"},
      // Climbing above the root, directly or after a detour.
      {"..", std::nullopt},
      {"../x", std::nullopt},
      {"..\\x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"data\\map\\..\\..\\..\\Data", std::nullopt},
      {"./..", std::nullopt},
      // Absolute forms.
      {"/etc/passwd", std::nullopt},
      {"\\windows\\system32", std::nullopt},
      {"\\\\server\\share\\f", std::nullopt},
      {"//server/share/f", std::nullopt},
      {"C:", std::nullopt},
      {"c:\\x", std::nullopt},
      {"D:relative", std::nullopt},
      {"z:/x", std::nullopt},
  };
  for (const std::string& root : {Root(), Root() + "/"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.relative) + " in " + root);
      const auto result = os::ConfinePath(root, c.relative);
      if (!c.expected) {
        EXPECT_EQ(result, std::nullopt);
        continue;
      }
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(*result, Root() + "/" + *c.expected);
      // Never outside the root, and no ".." left that could lead there.
      EXPECT_EQ(result->rfind(Root() + "/", 0), 0u);
      EXPECT_EQ(result->find("/.."), std::string::npos);
    }
  }
}

TEST_F(PathsOnDisk, ConfinePathEmptyPartsGiveRoot) {
  for (const char* relative : {"", ".", "./", "a/..", ".\\.\\", "a\\..\\"})
    EXPECT_EQ(os::ConfinePath(Root(), relative), Root()) << relative;
}

TEST_F(PathsOnDisk, ConfinePathTakesRootAsWritten) {
  // Only the part below the root is matched against the disk.
  const std::string upper = Root() + "/MIX";
  EXPECT_EQ(os::ConfinePath(upper, "only"), upper + "/only");
  EXPECT_EQ(os::ConfinePath(Root() + "/Mix", "only"), Root() + "/Mix/Only");
}

TEST_F(PathsOnDisk, ConfinePathInsideFileSystemRoot) {
  EXPECT_EQ(os::ConfinePath("/", "No-Such-Dir-zp/x"), "/No-Such-Dir-zp/x");
  EXPECT_EQ(os::ConfinePath("/", "../etc"), std::nullopt);
}

TEST(Paths, FileTypeQueries) {
  TempDir dir;
  dir.Write("sub/file", "x");
  EXPECT_TRUE(os::PathExists(dir / "sub"));
  EXPECT_TRUE(os::PathExists(dir / "sub/file"));
  EXPECT_FALSE(os::PathExists(dir / "missing"));
  EXPECT_TRUE(os::IsDirectory(dir / "sub"));
  EXPECT_FALSE(os::IsDirectory(dir / "sub/file"));
  EXPECT_FALSE(os::IsDirectory(dir / "missing"));
  EXPECT_TRUE(os::IsRegularFile(dir / "sub/file"));
  EXPECT_FALSE(os::IsRegularFile(dir / "sub"));
  EXPECT_FALSE(os::IsRegularFile(dir / "missing"));
}

TEST(Paths, CreateDirectories) {
  TempDir dir;
  EXPECT_TRUE(os::CreateDirectories(dir / "a/b/c"));
  EXPECT_TRUE(os::IsDirectory(dir / "a/b/c"));
  EXPECT_TRUE(os::CreateDirectories(dir / "a/b"));  // already there
  dir.Write("file", "x");
  EXPECT_FALSE(os::CreateDirectories(dir / "file"));
  EXPECT_FALSE(os::CreateDirectories(dir / "file/sub"));
}

TEST(Paths, CurrentDirectoryFollowsSetCurrentDirectory) {
  TempDir dir;
  dir.Write("sub/x", "x");
  const std::string saved = os::CurrentDirectory();
  ASSERT_FALSE(saved.empty());
  ASSERT_TRUE(os::SetCurrentDirectory(dir / "sub"));
  // Compare through a relative name: TMPDIR itself may be reached through a symbolic link.
  EXPECT_TRUE(os::IsRegularFile("x"));
  EXPECT_EQ(os::FileName(os::CurrentDirectory()), "sub");
  EXPECT_NE(os::CurrentDirectory().back(), '/');
  EXPECT_FALSE(os::SetCurrentDirectory(dir / "missing"));
  EXPECT_EQ(os::FileName(os::CurrentDirectory()), "sub");
  ASSERT_TRUE(os::SetCurrentDirectory("/"));
  EXPECT_EQ(os::CurrentDirectory(), "/");
  ASSERT_TRUE(os::SetCurrentDirectory(saved));
  EXPECT_EQ(os::CurrentDirectory(), saved);
}

}  // namespace
