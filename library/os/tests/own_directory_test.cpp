/*
 * Checks os::OwnDirectory, which starts from a base path such as dir/z and tries it and its
 * numbered variants z-1, z-2 and so on. It returns a folder owned by the effective user with mode
 * 0700, or nothing when no name can be used. Each name it passes over adds one message to an
 * optional vector. A name that is already ours is preferred over making a new one, even when that
 * name comes later.
 */
#include "os/own_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Another user's uid for folders made as root.
constexpr uid_t kOtherUser = 65534;

struct Look {
  bool exists = false;
  bool directory = false;
  uid_t owner = 0;
  unsigned mode = 0;
};

// Uses lstat, not stat, so a symbolic link is seen as the link itself and never as the folder it
// points to. The mode keeps only the permission, setuid, setgid and sticky bits, so it compares
// directly with 0700.
Look LookAt(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {};
  return {true, S_ISDIR(st.st_mode), st.st_uid, static_cast<unsigned>(st.st_mode & 07777)};
}

// Creates the folder with 0700 and then sets the mode with chmod, because mkdir's mode is cut by
// the umask. Under a umask of 022, asking mkdir for 0777 would leave 0755, and the "open to
// others" case would test nothing.
void MakeFolder(const std::string& path, mode_t mode) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

TEST(OwnDirectory, UsesTheFirstNameThatIsOursOrCanBeMade) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> prepare;
    const char* expected;  // "" when none can be used
    std::size_t refusals;  // names passed over and reported
  };
  // Refusals count only names that exist in a form that cannot be used; a name that is simply
  // absent is never counted, as the z-3 case shows with z, z-1 and z-2 all missing.
  const Case cases[] = {
      {"nothing there: made", [](const TempDir&) {}, "z", 0},
      {"ours already", [](const TempDir& d) { MakeFolder(d / "z", 0700); }, "z", 0},
      {"ours but open to others: tightened", [](const TempDir& d) { MakeFolder(d / "z", 0777); },
       "z", 0},
      {"a file in its place", [](const TempDir& d) { d.Write("z", ""); }, "z-1", 1},
      {"a link to a folder of ours in its place",
       [](const TempDir& d) {
         MakeFolder(d / "real", 0700);
         fs::create_directory_symlink(d / "real", d / "z");
       },
       "z-1", 1},
      {"a dangling link in its place",
       [](const TempDir& d) { fs::create_symlink(d / "nowhere", d / "z"); }, "z-1", 1},
      {"the first two refused",
       [](const TempDir& d) {
         d.Write("z", "");
         d.Write("z-1", "");
       },
       "z-2", 2},
      {"a later name that is ours wins over making the first",
       [](const TempDir& d) { MakeFolder(d / "z-3", 0700); }, "z-3", 0},
      {"every name taken",
       [](const TempDir& d) {
         d.Write("z", "");
         // With z and z-1 through z-(N-1) all plain files, every one of the os::kOwnDirectoryNames
         // names is refused, so the count equals that constant and no path comes back.
         for (int n = 1; n < os::kOwnDirectoryNames; ++n)
           d.Write("z-" + std::to_string(n), "");
       },
       "", os::kOwnDirectoryNames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.prepare(dir);
    std::vector<std::string> refused;
    const auto found = os::OwnDirectory(dir / "z", &refused);
    EXPECT_EQ(refused.size(), c.refusals) << testing::PrintToString(refused);
    if (*c.expected == '\0') {
      EXPECT_FALSE(found.has_value()) << *found;
      continue;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, dir / c.expected);
    const Look look = LookAt(*found);
    EXPECT_TRUE(look.directory);
    EXPECT_EQ(look.owner, geteuid());
    EXPECT_EQ(look.mode, 0700u);
  }
}

TEST(OwnDirectory, AnotherUsersFolderIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  // Both a private folder and a world-writable folder of another user are refused: being open to
  // everyone does not make a folder ours.
  for (const mode_t mode : {0700, 0777}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    MakeFolder(dir / "z", mode);
    ASSERT_EQ(chown((dir / "z").c_str(), kOtherUser, kOtherUser), 0);
    std::vector<std::string> refused;
    EXPECT_EQ(os::OwnDirectory(dir / "z", &refused), dir / "z-1");
    EXPECT_THAT(refused, testing::ElementsAre(testing::HasSubstr(": owner 65534, mode")));
    // Left as it was: not ours to change.
    EXPECT_EQ(LookAt(dir / "z").owner, kOtherUser);
    EXPECT_EQ(LookAt(dir / "z").mode, mode);
  }
}

TEST(OwnDirectory, SaysWhyANameWasPassedOver) {
  TempDir dir;
  dir.Write("z", "");
  fs::create_symlink(dir / "nowhere", dir / "z-1");
  std::vector<std::string> refused;
  ASSERT_EQ(os::OwnDirectory(dir / "z", &refused), dir / "z-2");
  ASSERT_EQ(refused.size(), 2u);
  // Each message starts with the full path, a colon and a reason: a regular file reads "no folder"
  // and a dangling link reads "a link", each followed by the owner.
  EXPECT_THAT(refused[0], testing::StartsWith(dir / "z: no folder, owner "));
  EXPECT_THAT(refused[1], testing::StartsWith(dir / "z-1: a link, owner "));
}

TEST(OwnDirectory, NothingWhenTheParentIsMissing) {
  TempDir dir;
  EXPECT_EQ(os::OwnDirectory(dir / "missing/z"), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(OwnDirectory, KeepsTheFolderInUseWhenARefusedNameGoesAway) {
  // Processes that started while "z" was somebody else's use "z-1"; later ones must find them
  // there, not make a fresh "z" of their own.
  TempDir dir;
  dir.Write("z", "");
  ASSERT_EQ(os::OwnDirectory(dir / "z"), dir / "z-1");
  fs::remove(dir / "z");
  // With z gone, the existing z-1 of ours still wins over making z afresh, just as z-3 won in the
  // table above.
  EXPECT_EQ(os::OwnDirectory(dir / "z"), dir / "z-1");
  EXPECT_FALSE(fs::exists(dir / "z"));
}

}  // namespace
