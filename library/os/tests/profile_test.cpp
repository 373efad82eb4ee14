/*
 * Checks os::GetProfileString and os::WriteProfileString against INI files written into a fresh
 * TempDir for each case. The read cases form a table of file text, lookup arguments, buffer size
 * and the exact string expected. They cover case-insensitive names, trimming, quotes, comments,
 * repeats, line ends, raw bytes and the buffer cut. The write cases give the file before and
 * after, read the value back and count what is left in the directory. Separate tests cover failed
 * writes, permission bits, symbolic links, and several threads writing one file while another
 * reads it.
 */
#include "os/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/test_support/temp_dir.h"
#include "os/paths.h"

namespace {

using testing_support::TempDir;

// 1500 bytes that show where a cut falls.
std::string LongValue() {
  std::string value;
  // Digits repeat 0 to 9, so character n is n % 10 and a cut length shows in the last digits kept.
  // 1500 is longer than every buffer size in the read table except 4096.
  for (int i = 0; value.size() < 1500; ++i)
    value += std::to_string(i % 10);
  return value;
}

// One row for GetProfileString: the INI text to create, or none, the lookup arguments, and the
// exact string the call must return.
struct ReadCase {
  const char* name;
  std::optional<std::string> file;  // nullopt: no file at all
  const char* section;
  const char* key;
  const char* defaultValue;
  // Acts like a C buffer size, so a result holds at most bufferSize - 1 characters: 1024 keeps
  // 1023, 5 fits "abcd", and 1 or 0 give "".
  std::size_t bufferSize;
  std::string expected;
};

std::vector<ReadCase> ReadCases() {
  // CR LF line ends, as a new file gets from WriteProfileString; basic serves the case-folding
  // rows and the missing-piece rows.
  const std::string basic = "[Setting]\r\nServer=127.0.0.1\r\nPort=8080\r\n";
  // One section S whose key k holds the 1500-character LongValue, for the buffer-cut rows.
  const std::string longFile = "[S]\r\nk=" + LongValue() + "\r\n";
  // Rows whose default is "-" expect a found value. Rows whose default is "def" expect that
  // default, except where an empty or blank value must win over it.
  return {
      {"exact names", basic, "Setting", "Server", "-", 256, "127.0.0.1"},
      {"section case", basic, "SETTING", "Port", "-", 256, "8080"},
      {"key case", basic, "setting", "sErVeR", "-", 256, "127.0.0.1"},
      {"blanks around names and =", "[ Setting\t]\r\n  Server \t=\t 1.2.3.4  \r\n", "Setting",
       "server", "-", 256, "1.2.3.4"},
      {"blanks inside the value stay", "[S]\r\nk= a b\t c \r\n", "S", "k", "-", 256, "a b\t c"},
      {"text after ] is ignored", "[S] ; note\r\nk=v\r\n", "S", "k", "-", 256, "v"},
      {"split at the first =", "[S]\r\nurl = http://h/?a=b\r\n", "S", "url", "-", 256,
       "http://h/?a=b"},
      {"; inside a value stays", "[S]\r\nk=a ; b\r\n", "S", "k", "-", 256, "a ; b"},
      // Quotes.
      {"double quotes", "[S]\r\nk=\"quoted value\"\r\n", "S", "k", "-", 256, "quoted value"},
      {"blanks inside quotes stay", "[S]\r\nk = \" padded \" \r\n", "S", "k", "-", 256, " padded "},
      {"single quotes", "[S]\r\nk='x'\r\n", "S", "k", "-", 256, "x"},
      {"empty quotes", "[S]\r\nk=\"\"\r\n", "S", "k", "-", 256, ""},
      {"unmatched quotes stay", "[S]\r\nk=\"x'\r\n", "S", "k", "-", 256, "\"x'"},
      {"lone quote stays", "[S]\r\nk=\"\r\n", "S", "k", "-", 256, "\""},
      {"inner quotes stay", "[S]\r\nk=a\"b\"\r\n", "S", "k", "-", 256, "a\"b\""},
      // Missing pieces give the default.
      {"missing file", std::nullopt, "Setting", "Server", "def", 256, "def"},
      {"empty file", "", "Setting", "Server", "def", 256, "def"},
      {"missing section", basic, "Other", "Server", "def", 256, "def"},
      {"missing key", basic, "Setting", "Host", "def", 256, "def"},
      {"section name is no prefix", basic, "Set", "Server", "def", 256, "def"},
      {"key name is no prefix", basic, "Setting", "Serv", "def", 256, "def"},
      {"key of another section", "[A]\r\nk=1\r\n[B]\r\nx=2\r\n", "B", "k", "def", 256, "def"},
      {"line without =", "[S]\r\nk\r\n", "S", "k", "def", 256, "def"},
      {"empty value is no missing key", "[S]\r\nk=\r\n", "S", "k", "def", 256, ""},
      {"blank value is empty", "[S]\r\nk= \t \r\n", "S", "k", "def", 256, ""},
      // Comments.
      {"commented key", "[S]\r\n;k=old\r\n  ; k=older\r\nk=real\r\n", "S", "k", "-", 256, "real"},
      {"only a commented key", "[S]\r\n;k=old\r\n", "S", "k", "def", 256, "def"},
      {"commented header opens no section", "[S]\r\n;[T]\r\nk=s\r\n", "T", "k", "def", 256, "def"},
      {"key under a commented header", "[S]\r\n;[T]\r\nk=s\r\n", "S", "k", "def", 256, "s"},
      // Repeats.
      {"first duplicate key wins", "[S]\r\nk=1\r\nK=2\r\n", "S", "k", "-", 256, "1"},
      {"first section copy wins", "[S]\r\nk=1\r\n[T]\r\nk=t\r\n[s]\r\nk=2\r\n", "S", "k", "-", 256,
       "1"},
      {"later section copy fills in", "[S]\r\na=1\r\n[T]\r\nb=t\r\n[s]\r\nb=2\r\n", "S", "b", "-",
       256, "2"},
      {"keys before any section", "k=top\r\n[S]\r\nother=1\r\n", "S", "k", "def", 256, "def"},
      // Line ends.
      {"LF only", "[S]\nk=lf\n", "S", "k", "-", 256, "lf"},
      {"mixed line ends", "[S]\nk=v\r\nz=lf\n", "S", "k", "-", 256, "v"},
      {"no final line end", "[S]\r\nk=last", "S", "k", "-", 256, "last"},
      {"lone CR at the end", "[S]\r\nk=v\r", "S", "k", "-", 256, "v"},
      {"CR inside a value stays", "[S]\nk=a\rb\n", "S", "k", "-", 256, "a\rb"},
      // Bytes pass through untouched.
      {"GBK value", "[S]\r\nname=\xBF\xCD\xBB\xA7\xB6\xCB\r\n", "S", "name", "-", 256,
       "\xBF\xCD\xBB\xA7\xB6\xCB"},
      {"GBK section and key", "[\xBF\xCD]\r\n\xB6\xCB=1\r\n", "\xBF\xCD", "\xB6\xCB", "-", 256,
       "1"},
      {"UTF-8 value", "[S]\nk=\xE5\xAE\xA2\n", "S", "k", "-", 256, "\xE5\xAE\xA2"},
      // The buffer cut, for values and defaults alike.
      {"long value, 1024", longFile, "S", "k", "-", 1024, LongValue().substr(0, 1023)},
      {"long value, 100", longFile, "S", "k", "-", 100, LongValue().substr(0, 99)},
      {"long value, 20", longFile, "S", "k", "-", 20, LongValue().substr(0, 19)},
      {"long value, room to spare", longFile, "S", "k", "-", 4096, LongValue()},
      {"exact fit", "[S]\r\nk=abcd\r\n", "S", "k", "-", 5, "abcd"},
      {"one short", "[S]\r\nk=abcd\r\n", "S", "k", "-", 4, "abc"},
      {"quotes go before the cut", "[S]\r\nk=\"abcd\"\r\n", "S", "k", "-", 3, "ab"},
      {"buffer of one", "[S]\r\nk=abcd\r\n", "S", "k", "-", 1, ""},
      {"buffer of zero", "[S]\r\nk=abcd\r\n", "S", "k", "-", 0, ""},
      {"default cut", basic, "S", "none", "defaultvalue", 5, "defa"},
      {"default of missing file cut", std::nullopt, "S", "k", "defaultvalue", 8, "default"},
      {"default, buffer of zero", std::nullopt, "S", "k", "defaultvalue", 0, ""},
  };
}

// Each row gets its own TempDir, so a row without file text reads a path where client.ini was
// never created.
TEST(Profile, ReadCases) {
  for (const auto& c : ReadCases()) {
    // Every row runs inside this one test, so the row name is attached to any failure to show
    // which row broke.
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.file) dir.Write("client.ini", *c.file);
    EXPECT_EQ(
        os::GetProfileString(dir / "client.ini", c.section, c.key, c.defaultValue, c.bufferSize),
        c.expected);
  }
}

// A path that names a directory reads like a missing file and yields the default.
TEST(Profile, ReadDirectoryGivesDefault) {
  TempDir dir;
  // Writing a file inside sub is what makes sub exist as a directory; the file's contents do not
  // matter.
  dir.Write("sub/x", "");
  EXPECT_EQ(os::GetProfileString(dir / "sub", "S", "k", "def", 64), "def");
}

// One row for WriteProfileString: the file text before, or none, the key to set, and the exact
// bytes expected afterwards, so any change to an untouched line fails the row.
struct WriteCase {
  const char* name;
  std::optional<std::string> before;  // nullopt: no file yet
  const char* section;
  const char* key;
  const char* value;
  // Lines that are added take the style of the file's first line break: "[A]\na=1\r\n" gets
  // "[B]\nk=v\n". A new file, or one with no break at all, gets CR LF, and a last line without an
  // end gets one first.
  std::string after;
};

// A key found case-insensitively in the first matching copy of its section is rewritten as
// key=value, spelled as the caller gave it and keeping that line's own end. A new key goes after
// the last key line of the first copy of its section, or right after its header, so comments and
// blank lines that follow stay below it. A missing section is appended at the end.
const WriteCase kWriteCases[] = {
    {"new file uses CR LF", std::nullopt, "Setting", "Server", "1.2.3.4",
     "[Setting]\r\nServer=1.2.3.4\r\n"},
    {"empty file", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
    // Updates in place.
    {"update in place", "[S]\r\nK = old\r\nz=1\r\n", "S", "k", "new", "[S]\r\nk=new\r\nz=1\r\n"},
    {"update with other cases", "[sEcT]\r\nKey=1\r\n", "SECT", "KEY", "2", "[sEcT]\r\nKEY=2\r\n"},
    {"update keeps that line's end", "[S]\r\na=1\nb=2\r\n", "S", "a", "x", "[S]\r\na=x\nb=2\r\n"},
    {"update the last line without end", "[S]\r\na=1", "S", "a", "2", "[S]\r\na=2"},
    {"update to empty", "[S]\r\na=1\r\n", "S", "a", "", "[S]\r\na=\r\n"},
    {"update the first duplicate", "[S]\r\nk=1\r\nk=2\r\n", "S", "k", "x", "[S]\r\nk=x\r\nk=2\r\n"},
    {"update in a later section copy", "[S]\r\na=1\r\n[T]\r\n[S]\r\nb=2\r\n", "S", "b", "x",
     "[S]\r\na=1\r\n[T]\r\n[S]\r\nb=x\r\n"},
    {"update in the middle, all else kept",
     "; top \xBF\xCD\r\n\t[A] \r\nweird line\r\n  a =  \xBF\xCD  \r\n\r\n[B]\r\nb=2\r\n"
     "[C]\r\nc=\"q\"\r\n",
     "b", "B", "\xB6\xCB",
     "; top \xBF\xCD\r\n\t[A] \r\nweird line\r\n  a =  \xBF\xCD  \r\n\r\n[B]\r\nB=\xB6\xCB\r\n"
     "[C]\r\nc=\"q\"\r\n"},
    // New keys go to the end of the first copy of their section.
    {"add key to a middle section", "[A]\r\na=1\r\n\r\n[B]\r\nb=1\r\n; note\r\n\r\n[C]\r\nc=1\r\n",
     "b", "new", "v", "[A]\r\na=1\r\n\r\n[B]\r\nb=1\r\nnew=v\r\n; note\r\n\r\n[C]\r\nc=1\r\n"},
    {"add key to an empty section", "[A]\r\n[B]\r\n", "A", "k", "v", "[A]\r\nk=v\r\n[B]\r\n"},
    {"add key to the first section copy", "[S]\r\na=1\r\n[T]\r\n[S]\r\nb=2\r\n", "S", "c", "v",
     "[S]\r\na=1\r\nc=v\r\n[T]\r\n[S]\r\nb=2\r\n"},
    {"add key, header is the last line", "[A]", "A", "k", "v", "[A]\r\nk=v\r\n"},
    {"add key, no final line end", "[A]\na=1", "A", "k", "v", "[A]\na=1\nk=v\n"},
    {"add key after a lone CR", "[A]\r\na=1\r", "A", "k", "v", "[A]\r\na=1\r\nk=v\r\n"},
    {"commented key is not the key", "[S]\r\n;k=old\r\n", "S", "k", "v",
     "[S]\r\nk=v\r\n;k=old\r\n"},
    {"key before any section is not the key", "k=top\r\n[S]\r\n", "S", "k", "v",
     "k=top\r\n[S]\r\nk=v\r\n"},
    // New sections go to the end.
    {"new section", "[A]\r\na=1\r\n", "B", "k", "v", "[A]\r\na=1\r\n[B]\r\nk=v\r\n"},
    {"new section, no final line end", "[A]\r\na=1", "B", "k", "v", "[A]\r\na=1\r\n[B]\r\nk=v\r\n"},
    {"new section, only keys before", "k=1\n", "S", "k", "v", "k=1\n[S]\nk=v\n"},
    // Line-end style follows the first break.
    {"LF file stays LF", "[A]\na=1\n", "B", "k", "v", "[A]\na=1\n[B]\nk=v\n"},
    {"LF file, new key", "[A]\na=1\n\n[B]\n", "A", "k", "v", "[A]\na=1\nk=v\n\n[B]\n"},
    {"first break decides", "[A]\na=1\r\n", "B", "k", "v", "[A]\na=1\r\n[B]\nk=v\n"},
    {"first break decides CR LF", "[A]\r\na=1\n", "B", "k", "v", "[A]\r\na=1\n[B]\r\nk=v\r\n"},
};

TEST(Profile, WriteCases) {
  for (const auto& c : kWriteCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.before) dir.Write("client.ini", *c.before);
    // ASSERT ends this test at a failed write, because the read-back and directory checks would
    // only repeat the failure.
    ASSERT_TRUE(os::WriteProfileString(dir / "client.ini", c.section, c.key, c.value));
    EXPECT_EQ(dir.Read("client.ini"), c.after);
    // What was written is what a read finds.
    EXPECT_EQ(os::GetProfileString(dir / "client.ini", c.section, c.key, "<none>", 4096), c.value);
    // Nothing but the file itself is left in the directory.
    std::size_t entries = 0;
    // A temporary or lock file left behind by the write would raise this count above one.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
      ++entries;
    EXPECT_EQ(entries, 1u);
  }
}

// The first write creates the file with CR LF. The "window"/"WIDTH" write matches both names
// despite their case and rewrites the line in place as WIDTH=1024. Full=1 lands after Height in
// Window, not at the end after Sound.
TEST(Profile, SuccessiveWritesBuildAFile) {
  TempDir dir;
  const std::string path = dir / "game.ini";
  ASSERT_TRUE(os::WriteProfileString(path, "Window", "Width", "800"));
  ASSERT_TRUE(os::WriteProfileString(path, "Window", "Height", "600"));
  ASSERT_TRUE(os::WriteProfileString(path, "Sound", "Volume", "7"));
  ASSERT_TRUE(os::WriteProfileString(path, "window", "WIDTH", "1024"));
  ASSERT_TRUE(os::WriteProfileString(path, "Window", "Full", "1"));
  EXPECT_EQ(dir.Read("game.ini"),
            "[Window]\r\nWIDTH=1024\r\nHeight=600\r\nFull=1\r\n[Sound]\r\nVolume=7\r\n");
}

// Each write fails: a missing parent directory is not created, a directory at the path is not
// replaced, and a regular file cannot serve as a parent.
TEST(Profile, WriteFailures) {
  TempDir dir;
  dir.Write("sub/x", "");
  dir.Write("file", "");
  EXPECT_FALSE(os::WriteProfileString(dir / "missing/client.ini", "S", "k", "v"));
  EXPECT_FALSE(dir.Exists("missing"));
  EXPECT_FALSE(os::WriteProfileString(dir / "sub", "S", "k", "v"));
  EXPECT_TRUE(os::IsDirectory(dir / "sub")) << "directory replaced";
  EXPECT_FALSE(os::WriteProfileString(dir / "file/client.ini", "S", "k", "v"));
}

TEST(Profile, ReplacingKeepsPermissionBits) {
  TempDir dir;
  dir.Write("client.ini", "[S]\r\nk=1\r\n");
  // 0640 differs from the 0644 a new file gets under umask 022, so finding it after the write
  // shows the old mode was carried over.
  ASSERT_EQ(chmod((dir / "client.ini").c_str(), 0640), 0);
  ASSERT_TRUE(os::WriteProfileString(dir / "client.ini", "S", "k", "2"));
  struct stat st;
  ASSERT_EQ(stat((dir / "client.ini").c_str(), &st), 0);
  // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
  // sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A new file gets the usual mode, not the private one of a temporary file.
  const mode_t mask = umask(022);
  // Under umask 022 an ordinary creation with mode 0666 gives 0666 & ~022 = 0644.
  ASSERT_TRUE(os::WriteProfileString(dir / "new.ini", "S", "k", "v"));
  // umask is per process, so the earlier mask is restored for the tests that follow.
  umask(mask);
  ASSERT_EQ(stat((dir / "new.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The write must follow the link and change real.ini, leaving link.ini a link rather than a
// regular file put in its place.
TEST(Profile, WritesThroughSymbolicLink) {
  TempDir dir;
  dir.Write("real.ini", "[S]\nk=1\n");
  ASSERT_EQ(symlink("real.ini", (dir / "link.ini").c_str()), 0);
  ASSERT_TRUE(os::WriteProfileString(dir / "link.ini", "S", "k", "2"));
  struct stat st;
  // lstat looks at the link itself, not at the file it points to.
  ASSERT_EQ(lstat((dir / "link.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The file used LF, so the rewritten line keeps LF.
  EXPECT_EQ(dir.Read("real.ini"), "[S]\nk=2\n");
}

// Threads that read and write one file at once must lose no update: every write is a
// read-modify-write of the whole file.
TEST(Profile, ConcurrentWritersLoseNoUpdate) {
  TempDir dir;
  const std::string path = dir / "shared.ini";
  dir.Write("shared.ini", "[Fixed]\r\nkeep=yes\r\n");
  // 6 threads x 15 keys x 2 writes make 180 writes. Threads 0, 2 and 4 share Even and threads 1, 3
  // and 5 share Odd, so several threads insert into one section at once.
  constexpr int kThreads = 6;
  constexpr int kKeys = 15;
  auto name = [](int t, int k) { return "t" + std::to_string(t) + "k" + std::to_string(k); };
  auto section = [](int t) { return t % 2 == 0 ? std::string("Even") : std::string("Odd"); };

  std::vector<std::thread> threads;
  // One counter per writer plus a last slot for the reader; each thread touches only its own slot,
  // so the counters need no lock.
  std::vector<int> failures(kThreads + 1, 0);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it; everything else is captured by reference
    // and stays alive until the joins below.
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeys; ++k) {
        // Each key is written twice so that updates in place race with insertions.
        if (!os::WriteProfileString(path, section(t), name(t, k), "first")) ++failures[t];
        if (!os::WriteProfileString(path, section(t), name(t, k), "v" + name(t, k))) ++failures[t];
      }
    });
  }
  // A reader alongside must always see a whole file.
  threads.emplace_back([&] {
    // A 16-byte buffer holds "yes"; any other result means the reader saw a file lacking Fixed or
    // its key.
    for (int i = 0; i < 200; ++i)
      if (os::GetProfileString(path, "Fixed", "keep", "lost", 16) != "yes") ++failures[kThreads];
  });
  for (auto& thread : threads)
    thread.join();

  // The bound <= kThreads includes the reader's slot.
  for (int t = 0; t <= kThreads; ++t)
    EXPECT_EQ(failures[t], 0) << "thread " << t;
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) {
      // Each key must hold its second value; a value lost to another thread's whole-file rewrite
      // would show as "missing" or "first".
      EXPECT_EQ(os::GetProfileString(path, section(t), name(t, k), "missing", 64),
                "v" + name(t, k));
    }
  }
  // Each section was created once, each key once.
  const std::string text = dir.Read("shared.ini");
  // find equals rfind only when the text occurs at most once, so a header added twice by racing
  // inserts fails here.
  EXPECT_EQ(text.find("[Even]"), text.rfind("[Even]"));
  EXPECT_EQ(text.find("[Odd]"), text.rfind("[Odd]"));
  // The = limits the match to a key line; one key stands in as a sample of all the others.
  EXPECT_EQ(text.find("t0k0="), text.rfind("t0k0="));
}

}  // namespace
