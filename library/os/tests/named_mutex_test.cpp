/*
 * Tests NamedMutex, a name that only one handle at a time may hold, across handles in one process
 * and across processes, with the lock file kept in a folder under $XDG_RUNTIME_DIR or, without
 * one, under /tmp. Each fixture test points XDG_RUNTIME_DIR at its own TempDir so its names cannot
 * meet those of real instances. Some tests prepare the runtime folder in awkward ways and expect
 * either kFailed or a move to the zerulan-1 folder beside it. SlotHolder runs another process that
 * takes names, so holding, releasing, killing and inheritance can be observed from outside.
 */
#include "os/named_mutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/test_support/temp_dir.h"
#include "doubles/doubles.h"

namespace {

namespace fs = std::filesystem;
using doubles::ScopedEnv;
using doubles::SlotHolder;
using Result = os::NamedMutex::Result;
using testing_support::TempDir;

// Builds the numbered launch names, e.g. Launch(7) gives "zrln_launch7".
std::string Launch(int i) {
  return "zrln_launch" + std::to_string(i);
}

// Every test gets its own runtime directory, so names never meet those of real instances.
class NamedMutexTest : public testing::Test {
 protected:
  // The probe is destroyed on return, so kCreated means the name was free and is free again at
  // once: a check that keeps nothing.
  Result CreateAndClose(const std::string& name) {
    os::NamedMutex probe;
    return probe.Create(name);
  }

  // Declared before xdg_, so the folder exists when the variable is pointed at it, and xdg_,
  // destroyed first, restores the variable before the folder goes away.
  TempDir runtime_;
  // Every lock file of a fixture test therefore lands under runtime_/zerulan.
  ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_.Path()};
};

// The directory is worked out again on each call; an empty or unset variable both give
// /tmp/zerulan-<uid>, e.g. /tmp/zerulan-1000 for uid 1000.
TEST(NamedMutexDirectory, FollowsXdgRuntimeDirOnEveryCall) {
  const std::string fallback = "/tmp/zerulan-" + std::to_string(getuid());
  const struct {
    std::optional<std::string> xdg;
    std::string expected;
  } cases[] = {
      {"/run/user/1234", "/run/user/1234/zerulan"},
      {"/elsewhere", "/elsewhere/zerulan"},
      {"", fallback},
      {std::nullopt, fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("(unset)"));
    ScopedEnv xdg("XDG_RUNTIME_DIR", c.xdg);
    EXPECT_EQ(os::PreferredMutexDirectory(), c.expected);
  }
}

TEST_F(NamedMutexTest, CreateMakesAPrivateDirectoryAndLockFile) {
  os::NamedMutex mutex;
  ASSERT_EQ(mutex.Create(Launch(0)), Result::kCreated);
  EXPECT_TRUE(mutex.Held());

  // The folder is 0700 and the lock file 0600, so other users can neither list nor open them.
  struct stat st {};
  ASSERT_EQ(stat((runtime_ / "zerulan").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat((runtime_ / "zerulan/zrln_launch0").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(NamedMutexTest, SecondHandleInThisProcessFindsTheNameTaken) {
  os::NamedMutex first;
  os::NamedMutex second;
  ASSERT_EQ(first.Create("zrln_update_1"), Result::kCreated);
  // A name is exclusive even between two handles of one process.
  EXPECT_EQ(second.Create("zrln_update_1"), Result::kAlreadyExists);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(CreateAndClose("zrln_update_2"), Result::kCreated);  // names are independent

  first.Close();
  EXPECT_FALSE(first.Held());
  first.Close();  // harmless when nothing is held
  // Once first lets go, second can take the name, and then first finds it taken in its turn.
  EXPECT_EQ(second.Create("zrln_update_1"), Result::kCreated);
  EXPECT_EQ(first.Create("zrln_update_1"), Result::kAlreadyExists);
}

TEST_F(NamedMutexTest, DestructionAndRecreationRelease) {
  {
    os::NamedMutex scoped;
    ASSERT_EQ(scoped.Create("a"), Result::kCreated);
  }
  EXPECT_EQ(CreateAndClose("a"), Result::kCreated);

  // Creating another name on the same handle lets go of the first.
  os::NamedMutex mutex;
  ASSERT_EQ(mutex.Create("a"), Result::kCreated);
  // Creating "b" on the same handle released "a", as the next two checks show.
  ASSERT_EQ(mutex.Create("b"), Result::kCreated);
  EXPECT_EQ(CreateAndClose("a"), Result::kCreated);
  EXPECT_EQ(CreateAndClose("b"), Result::kAlreadyExists);
}

TEST_F(NamedMutexTest, MovesTransferTheName) {
  os::NamedMutex mutex;
  {
    os::NamedMutex original;
    ASSERT_EQ(original.Create("x"), Result::kCreated);
    mutex = std::move(original);
    // The moved-from handle holds nothing, so its destruction at the end of the scope must leave
    // "x" taken.
    EXPECT_FALSE(original.Held());
  }  // the moved-from handle must not release it
  EXPECT_TRUE(mutex.Held());
  EXPECT_EQ(CreateAndClose("x"), Result::kAlreadyExists);

  os::NamedMutex constructed(std::move(mutex));
  EXPECT_FALSE(mutex.Held());
  EXPECT_TRUE(constructed.Held());
  EXPECT_EQ(CreateAndClose("x"), Result::kAlreadyExists);

  // Assigning over a holder releases what it held.
  os::NamedMutex other;
  ASSERT_EQ(other.Create("y"), Result::kCreated);
  // Assigning releases "y", which other had held, and other now holds "x".
  other = std::move(constructed);
  EXPECT_EQ(CreateAndClose("y"), Result::kCreated);
  EXPECT_EQ(CreateAndClose("x"), Result::kAlreadyExists);
}

TEST_F(NamedMutexTest, RefusesNamesThatAreNotAFileName) {
  // Empty, with a slash, absolute, "." and "..", and one with a NUL inside; the explicit length 8
  // keeps the NUL and the bytes after it.
  for (const std::string& name :
       {std::string(""), std::string("a/b"), std::string("/abs"), std::string("."),
        std::string(".."), std::string("nul\0byte", 8)}) {
    SCOPED_TRACE(name);
    os::NamedMutex mutex;
    EXPECT_EQ(mutex.Create(name), Result::kFailed);
    EXPECT_FALSE(mutex.Held());
  }
  // The name "a/b" must not have produced anything named b in the runtime folder.
  EXPECT_FALSE(fs::exists(runtime_ / "b"));
}

// Each case prepares a fresh runtime folder of its own; every one must give kFailed, not
// kAlreadyExists.
TEST(NamedMutexFailure, FailsWhenTheLockFileCannotBeMade) {
  const struct {
    std::string what;
    void (*prepare)(const TempDir& dir);
  } cases[] = {
      {"runtime directory missing", [](const TempDir& dir) { fs::remove(dir.Path()); }},
      {"lock file is a directory",
       [](const TempDir& dir) { fs::create_directories(dir / "zerulan/name"); }},
      {"lock file is a link",
       [](const TempDir& dir) {
         fs::create_directory(dir / "zerulan");
         fs::create_symlink(dir / "elsewhere", dir / "zerulan/name");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir runtime;
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path());
    // Removing the runtime folder shows that Create does not make it; the link case shows that a
    // link where the lock file goes is refused rather than followed.
    c.prepare(runtime);
    os::NamedMutex mutex;
    EXPECT_EQ(mutex.Create("name"), Result::kFailed);
    EXPECT_FALSE(mutex.Held());
  }
}

// With the runtime folder as `prepare` leaves it, the names move to a folder of ours beside it,
// and another process of ours finds them there.
void ExpectNamesInTheFolderBeside(void (*prepare)(const TempDir& dir)) {
  TempDir runtime;
  ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path());
  prepare(runtime);
  // MutexDirectory, unlike PreferredMutexDirectory, gives the folder actually in use, here
  // zerulan-1 because zerulan cannot be used.
  EXPECT_EQ(os::MutexDirectory(), runtime / "zerulan-1");

  SlotHolder holder;
  // The holder, a separate process, must arrive at the same zerulan-1 folder, so the choice
  // depends only on what lies in the runtime folder.
  ASSERT_TRUE(holder.Start({"zrln_launch%d", "2"}));
  os::NamedMutex mutex;
  EXPECT_EQ(mutex.Create(Launch(0)), Result::kAlreadyExists);
  EXPECT_EQ(mutex.Create(Launch(2)), Result::kCreated);
  EXPECT_TRUE(fs::exists(runtime / "zerulan-1/zrln_launch0"));
  // Nothing went into the refused folder or through the link.
  EXPECT_FALSE(fs::exists(runtime / "real/zrln_launch0"));
  // is_directory follows a link, so this also covers the link case: the folder behind zerulan must
  // hold no lock file.
  EXPECT_FALSE(fs::is_directory(runtime / "zerulan") &&
               fs::exists(runtime / "zerulan/zrln_launch0"));
}

TEST(NamedMutexFolder, NoFolderInItsPlaceIsPassedOver) {
  const struct {
    const char* what;
    void (*prepare)(const TempDir& dir);
  } cases[] = {
      {"a file", [](const TempDir& dir) { dir.Write("zerulan", ""); }},
      {"a link to a folder",
       [](const TempDir& dir) {
         fs::create_directory(dir / "real");
         fs::create_directory_symlink(dir / "real", dir / "zerulan");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectNamesInTheFolderBeside(c.prepare);
  }
}

TEST(NamedMutexFolder, AnotherUsersFolderIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  // Open to all, so that its owner's lock files would work for us: still not ours.
  ExpectNamesInTheFolderBeside([](const TempDir& dir) {
    fs::create_directory(dir / "zerulan");
    // Its mode would let us create lock files in it, so it is passed over only because of its
    // owner.
    ASSERT_EQ(chmod((dir / "zerulan").c_str(), 0777), 0);
    ASSERT_EQ(chown((dir / "zerulan").c_str(), 65534, 65534), 0);
  });
}

// A folder of our own with loose bits is tightened to 0700 and used, not passed over.
TEST(NamedMutexFolder, OursWithALooseModeIsTightened) {
  TempDir runtime;
  ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path());
  fs::create_directory(runtime / "zerulan");
  ASSERT_EQ(chmod((runtime / "zerulan").c_str(), 0777), 0);
  os::NamedMutex mutex;
  ASSERT_EQ(mutex.Create("name"), Result::kCreated);
  struct stat st {};
  // lstat reads the entry itself, so a link could not make this check pass.
  ASSERT_EQ(lstat((runtime / "zerulan").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(fs::exists(runtime / "zerulan/name"));
}

TEST(NamedMutexFallback, UsesTmpWithoutARuntimeDir) {
  ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
  // The process id keeps this name apart from other runs sharing /tmp, and the file is removed at
  // the end because /tmp is not a test folder.
  const std::string name = "zp_test_fallback_" + std::to_string(getpid());
  const std::string file = os::MutexDirectory() + "/" + name;
  {
    os::NamedMutex mutex;
    ASSERT_EQ(mutex.Create(name), Result::kCreated);
    EXPECT_TRUE(fs::exists(file));
    struct stat st {};
    ASSERT_EQ(lstat(os::MutexDirectory().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    // The fallback folder must belong to this user and allow access to the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  fs::remove(file);
}

TEST_F(NamedMutexTest, LockDescriptorIsCloseOnExec) {
  os::NamedMutex mutex;
  ASSERT_EQ(mutex.Create("cloexec"), Result::kCreated);
  // The links in /proc/self/fd hold resolved absolute paths, so the lock file's path is resolved
  // the same way before comparing.
  const fs::path lockFile = fs::canonical(runtime_ / "zerulan/cloexec");
  int found = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The error_code form keeps a descriptor that closes during the walk, such as the iterator's
    // own, from throwing.
    if (fs::read_symlink(entry.path(), ec) != lockFile) continue;
    ++found;
    const int flags = fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
    EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC)) << entry.path();
  }
  // Exactly one descriptor refers to the lock file, and that one is close-on-exec.
  EXPECT_EQ(found, 1);
}

// --- Held by another process -----------------------------------------------------------------

TEST_F(NamedMutexTest, NamesHeldByAnotherProcessExistUntilItLetsGo) {
  // The test expects this holder to take zrln_launch0 to zrln_launch98 and to leave zrln_launch99
  // free.
  SlotHolder holder;
  ASSERT_TRUE(holder.Start({"zrln_launch%d", "99"}));
  for (int i = 0; i < 99; ++i) {
    ASSERT_EQ(CreateAndClose(Launch(i)), Result::kAlreadyExists) << Launch(i);
  }
  EXPECT_EQ(CreateAndClose(Launch(99)), Result::kCreated);

  // After the holder lets go and exits with 0, each of its names can be created again.
  holder.Release();
  ASSERT_TRUE(holder.process().Wait(10000));
  EXPECT_EQ(holder.process().ExitCode(), 0);
  for (int i = 0; i < 99; ++i) {
    ASSERT_EQ(CreateAndClose(Launch(i)), Result::kCreated) << Launch(i);
  }
}

TEST_F(NamedMutexTest, KilledHolderFreesItsNames) {
  SlotHolder holder;
  ASSERT_TRUE(holder.Start({"alpha", "beta gamma"}));
  EXPECT_EQ(CreateAndClose("alpha"), Result::kAlreadyExists);
  EXPECT_EQ(CreateAndClose("beta gamma"), Result::kAlreadyExists);
  EXPECT_EQ(CreateAndClose("gamma"), Result::kCreated);

  // A killed holder never lets go itself, yet its names become free as soon as it is gone.
  ASSERT_TRUE(holder.process().Kill());
  EXPECT_EQ(CreateAndClose("alpha"), Result::kCreated);
  EXPECT_EQ(CreateAndClose("beta gamma"), Result::kCreated);
}

TEST_F(NamedMutexTest, AnotherProcessFindsOurNamesTaken) {
  os::NamedMutex ours;
  ASSERT_EQ(ours.Create(Launch(5)), Result::kCreated);
  SlotHolder holder;
  // We already hold zrln_launch5, so the holder cannot start, and the test expects it to exit with
  // 3.
  EXPECT_FALSE(holder.Start({"zrln_launch%d", "6"}));
  ASSERT_TRUE(holder.process().Wait(10000));
  EXPECT_EQ(holder.process().ExitCode(), 3);
}

TEST_F(NamedMutexTest, ChildrenDoNotKeepOurNamesAlive) {
  os::NamedMutex mutex;
  ASSERT_EQ(mutex.Create("inherited?"), Result::kCreated);
  SlotHolder child;  // any child that outlives our handle
  // An empty list: a child that takes no names of its own.
  ASSERT_TRUE(child.Start({}));
  mutex.Close();
  // Passes only if the child did not inherit our lock descriptor, as the close-on-exec test
  // requires.
  EXPECT_EQ(CreateAndClose("inherited?"), Result::kCreated);
}

}  // namespace
