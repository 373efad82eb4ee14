/*
 * Exercises the file helpers against the real file system, each test inside its own TempDir so
 * that directory entry counts are exact. Successful calls are checked by reading the bytes and the
 * stat data back. Failing calls must return false or nullopt and leave the target and the
 * directory as they were, which the tests confirm by counting entries. ScopedEnv lets a test steer
 * TMPDIR and puts the old value back afterwards.
 */
#include "os/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/test_support/temp_dir.h"
#include "os/paths.h"

namespace {

using testing_support::TempDir;

// Keeps the permission bits together with setuid, setgid and sticky; 0 when stat fails, so a
// missing file never matches an expected mode.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The names in a directory; a temporary file left behind would show up here.
std::size_t EntryCount(const std::string& directory) {
  // directory_iterator skips only "." and "..", so hidden temporary names are counted too.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory))
    ++n;
  return n;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // A null value unsets the variable for the object's lifetime instead of setting it.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string first, because the pointer getenv returns may no
    // longer be valid once setenv runs.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Restores the exact earlier state: the old value when there was one, otherwise no variable at
  // all.
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals used here
  // always do.
  const char* name_;
  std::optional<std::string> old_;
};

// The result always ends in one slash whether or not TMPDIR has one, and an empty TMPDIR counts as
// unset and falls back to /tmp/.
TEST(Files, TempDirectoryFromEnvironment) {
  {
    ScopedEnv env("TMPDIR", "/var/tmp");
    EXPECT_EQ(os::TempDirectory(), "/var/tmp/");
  }
  {
    ScopedEnv env("TMPDIR", "/var/tmp/");
    EXPECT_EQ(os::TempDirectory(), "/var/tmp/");
  }
  {
    ScopedEnv env("TMPDIR", "");
    EXPECT_EQ(os::TempDirectory(), "/tmp/");
  }
  {
    ScopedEnv env("TMPDIR", nullptr);
    EXPECT_EQ(os::TempDirectory(), "/tmp/");
  }
}

TEST(Files, CreateTempFileMakesDistinctEmptyFiles) {
  TempDir dir;
  // Both spellings of the folder, with and without a trailing slash, must give files directly
  // under it with no doubled slash.
  for (const std::string& where : {dir.Path(), dir.Path() + "/"}) {
    const auto a = os::CreateTempFile("zp", where);
    const auto b = os::CreateTempFile("zp", where);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    for (const auto& path : {*a, *b}) {
      // rfind with position 0 can only match at the start, so this checks that the path begins
      // with the folder and the prefix.
      EXPECT_EQ(path.rfind(dir.Path() + "/zp", 0), 0u) << path;
      EXPECT_EQ(os::ReadWholeFile(path), "") << path;
    }
  }
  // A folder that does not exist gives nullopt; it is not created.
  EXPECT_EQ(os::CreateTempFile("zp", dir / "missing"), std::nullopt);
}

TEST(Files, CreateTempFileDefaultsToTempDirectory) {
  TempDir dir;
  ScopedEnv env("TMPDIR", dir.Path().c_str());
  const auto path = os::CreateTempFile("pre");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->rfind(dir.Path() + "/pre", 0), 0u) << *path;
  // Cutting the folder and its slash leaves the bare file name that Exists expects.
  EXPECT_TRUE(dir.Exists(path->substr(dir.Path().size() + 1)));
}

TEST(Files, FreeDiskBytesMatchesStatvfs) {
  TempDir dir;
  const auto bytes = os::FreeDiskBytes(dir.Path());
  ASSERT_TRUE(bytes.has_value());
  struct statvfs st;
  ASSERT_EQ(statvfs(dir.Path().c_str(), &st), 0);
  // f_bavail counts the blocks free to unprivileged users and f_frsize is the size of each; 1000
  // blocks of 4096 bytes give 4096000 bytes.
  const std::uint64_t expected = std::uint64_t{st.f_bavail} * st.f_frsize;
  // Other processes may write meanwhile; allow a little drift but catch a wrong unit.
  const std::uint64_t slack = 64ull * 1024 * 1024;
  EXPECT_LE(*bytes, expected + slack);
  EXPECT_GE(*bytes + slack, expected);
  EXPECT_EQ(os::FreeDiskBytes(dir / "missing"), std::nullopt);
}

TEST(Files, ReadAndWriteWholeFile) {
  TempDir dir;
  std::string binary;
  // 7 shares no factor with 256, so every run of 256 bytes holds each byte value once, NUL, CR and
  // LF included, which a text-mode read or write would alter.
  for (int i = 0; i < 200000; ++i)
    binary += static_cast<char>(i * 7);
  // An empty file, five bytes with a NUL in the middle (the explicit length keeps it) and the
  // 200000-byte buffer.
  for (const std::string& bytes : {std::string(), std::string("a\0b\r\n", 5), binary}) {
    ASSERT_TRUE(os::WriteWholeFile(dir / "f", bytes));
    EXPECT_EQ(os::ReadWholeFile(dir / "f"), bytes);
  }
  // Rewriting with fewer bytes leaves no tail of the old content.
  ASSERT_TRUE(os::WriteWholeFile(dir / "f", "short"));
  EXPECT_EQ(dir.Read("f"), "short");
  EXPECT_EQ(os::ReadWholeFile(dir / "missing"), std::nullopt);
  // A directory is neither read as a file nor overwritten by one.
  EXPECT_EQ(os::ReadWholeFile(dir.Path()), std::nullopt);
  EXPECT_FALSE(os::WriteWholeFile(dir / "missing/f", "x"));
  EXPECT_FALSE(os::WriteWholeFile(dir.Path(), "x"));
}

TEST(Files, ReplaceFileContentsSwapsTheWholeFile) {
  TempDir dir;
  // A new file, then a shorter replacement that keeps the old file's permission bits.
  ASSERT_TRUE(os::ReplaceFileContents(dir / "r.ini", "first, long contents"));
  EXPECT_EQ(dir.Read("r.ini"), "first, long contents");
  // A mode other than the default for new files, so the check below can tell copied permission
  // bits from fresh ones.
  ASSERT_EQ(chmod((dir / "r.ini").c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(stat((dir / "r.ini").c_str(), &before), 0);
  ASSERT_TRUE(os::ReplaceFileContents(dir / "r.ini", "second"));
  EXPECT_EQ(dir.Read("r.ini"), "second");
  struct stat after;
  ASSERT_EQ(stat((dir / "r.ini").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name: readers never see a mix

  // A folder that does not exist: failure, and no temporary file is left anywhere.
  EXPECT_FALSE(os::ReplaceFileContents(dir / "missing/r.ini", "x"));
  // Only r.ini may remain, so an entry count of 1 shows the failed call left no temporary in the
  // folder.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
    ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(Files, CopyFileOverwrite) {
  TempDir dir;
  dir.Write("src", "new content");
  dir.Write("dst", "old content that is longer");
  ASSERT_EQ(chmod((dir / "src").c_str(), 0640), 0);
  // The target starts with a different mode, so 0640 afterwards shows the copy takes the source's
  // bits rather than keeping the target's.
  ASSERT_EQ(chmod((dir / "dst").c_str(), 0666), 0);

  ASSERT_TRUE(os::CopyFileOverwrite(dir / "src", dir / "dst"));
  EXPECT_EQ(dir.Read("dst"), "new content");
  EXPECT_EQ(dir.Read("src"), "new content");
  EXPECT_EQ(ModeOf(dir / "dst"), 0640u);

  ASSERT_TRUE(os::CopyFileOverwrite(dir / "src", dir / "fresh"));
  EXPECT_EQ(dir.Read("fresh"), "new content");
  // src, dst and fresh: a third name, and nothing else, after copying to a new file.
  EXPECT_EQ(EntryCount(dir.Path()), 3u);
}

TEST(Files, CopyFileKeepsModificationTime) {
  TempDir dir;
  dir.Write("src", "x");
  // The first entry is the access time, the second the modification time; only the latter is
  // checked on the copy.
  const struct timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "src").c_str(), times, 0), 0);
  ASSERT_TRUE(os::CopyFileOverwrite(dir / "src", dir / "dst"));
  struct stat st;
  ASSERT_EQ(stat((dir / "dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
}

TEST(Files, CopyFileFailuresLeaveTargetAlone) {
  TempDir dir;
  dir.Write("dst", "keep me");
  dir.Write("sub/inner", "x");
  struct Case {
    const char* name;
    std::string from;
    std::string to;
  };
  // After each case dst must still hold its text, the folder must still hold only dst and sub, and
  // sub only inner.
  const Case cases[] = {
      {"missing source", dir / "missing", dir / "dst"},
      {"directory as source", dir / "sub", dir / "dst"},
      {"target directory missing", dir / "dst", dir / "nowhere/dst"},
      {"target is a directory", dir / "dst", dir / "sub"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(os::CopyFileOverwrite(c.from, c.to)) << c.name;
    EXPECT_EQ(dir.Read("dst"), "keep me") << c.name;
    EXPECT_EQ(EntryCount(dir.Path()), 2u) << c.name;  // no temporary left behind
    EXPECT_EQ(EntryCount(dir / "sub"), 1u) << c.name;
  }
}

TEST(Files, ReadOnlyFiles) {
  TempDir dir;
  dir.Write("ro-src", "data");
  dir.Write("ro-dst", "old");
  ASSERT_EQ(chmod((dir / "ro-src").c_str(), 0444), 0);
  ASSERT_EQ(chmod((dir / "ro-dst").c_str(), 0444), 0);

  // A read-only source gives a read-only copy, and a read-only target is still replaced.
  ASSERT_TRUE(os::CopyFileOverwrite(dir / "ro-src", dir / "ro-dst"));
  // The read-only target was replaced even though it could not be written in place.
  EXPECT_EQ(dir.Read("ro-dst"), "data");
  EXPECT_EQ(ModeOf(dir / "ro-dst"), 0444u);

  ASSERT_TRUE(os::MakeWritable(dir / "ro-dst"));
  EXPECT_EQ(ModeOf(dir / "ro-dst"), 0644u);  // only the owner's write bit is added
  // A second call on a file that is already writable changes nothing and still succeeds.
  ASSERT_TRUE(os::MakeWritable(dir / "ro-dst"));
  EXPECT_EQ(ModeOf(dir / "ro-dst"), 0644u);
  ASSERT_EQ(chmod((dir / "ro-src").c_str(), 0500), 0);
  ASSERT_TRUE(os::MakeWritable(dir / "ro-src"));
  // From 0500 only the owner's write bit is added, giving 0700; the execute bit stays.
  EXPECT_EQ(ModeOf(dir / "ro-src"), 0700u);
  EXPECT_FALSE(os::MakeWritable(dir / "missing"));

  // Root is not stopped by permission bits, so the refusal can only be seen without privileges.
  if (geteuid() != 0) {
    // Without privileges the read-only bit really refuses writes until cleared.
    ASSERT_EQ(chmod((dir / "ro-dst").c_str(), 0444), 0);
    EXPECT_FALSE(os::WriteWholeFile(dir / "ro-dst", "x"));
    ASSERT_TRUE(os::MakeWritable(dir / "ro-dst"));
    EXPECT_TRUE(os::WriteWholeFile(dir / "ro-dst", "x"));
  }
}

TEST(Files, MoveFileNoReplace) {
  TempDir dir;
  dir.Write("a", "from a");
  dir.Write("b", "from b");

  // The target name is taken, so the move fails and neither file changes.
  EXPECT_FALSE(os::MoveFileNoReplace(dir / "a", dir / "b"));
  EXPECT_EQ(dir.Read("a"), "from a");
  EXPECT_EQ(dir.Read("b"), "from b");

  ASSERT_TRUE(os::MoveFileNoReplace(dir / "a", dir / "c"));
  EXPECT_FALSE(dir.Exists("a"));
  EXPECT_EQ(dir.Read("c"), "from a");

  EXPECT_FALSE(os::MoveFileNoReplace(dir / "missing", dir / "d"));
  EXPECT_FALSE(dir.Exists("d"));
  // A missing target folder fails the move and leaves the source where it was.
  EXPECT_FALSE(os::MoveFileNoReplace(dir / "c", dir / "nowhere/c"));
  EXPECT_EQ(dir.Read("c"), "from a");

  // Directories move too, under the same rule.
  dir.Write("d1/x", "x");
  dir.Write("d2/y", "y");
  EXPECT_FALSE(os::MoveFileNoReplace(dir / "d1", dir / "d2"));
  ASSERT_TRUE(os::MoveFileNoReplace(dir / "d1", dir / "d3"));
  EXPECT_EQ(dir.Read("d3/x"), "x");
}

TEST(Files, MoveFileAcrossFileSystems) {
  // /dev/shm is a tmpfs on most Linux systems; skip where it is the same file system.
  TempDir dir;
  struct stat here;
  struct stat shm;
  // The cross-file-system case is only tested when /dev/shm exists, lies on another device than
  // the test folder and can be written to.
  if (stat("/dev/shm", &shm) != 0 || stat(dir.Path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system";
  }
  // Source and target on different devices, so a plain rename cannot carry the move, and the
  // no-replace rule must still hold.
  const auto source = os::CreateTempFile("zp-move-", "/dev/shm");
  ASSERT_TRUE(source.has_value());
  ASSERT_TRUE(os::WriteWholeFile(*source, "travels"));
  dir.Write("taken", "stay");
  EXPECT_FALSE(os::MoveFileNoReplace(*source, dir / "taken"));
  EXPECT_EQ(dir.Read("taken"), "stay");
  EXPECT_TRUE(os::MoveFileNoReplace(*source, dir / "moved"));
  EXPECT_EQ(dir.Read("moved"), "travels");
  // After a move between file systems the source name is gone as well.
  EXPECT_FALSE(os::PathExists(*source));
  // Removes the source in case the move failed and left it; the result is not checked.
  os::DeleteFile(*source);
}

TEST(Files, DeleteFile) {
  TempDir dir;
  dir.Write("f", "x");
  dir.Write("sub/g", "x");
  EXPECT_TRUE(os::DeleteFile(dir / "f"));
  EXPECT_FALSE(dir.Exists("f"));
  // Deleting a name that is already gone is a failure.
  EXPECT_FALSE(os::DeleteFile(dir / "f"));
  EXPECT_FALSE(os::DeleteFile(dir / "sub"));  // not for directories
  EXPECT_TRUE(dir.Exists("sub/g"));
}

}  // namespace
