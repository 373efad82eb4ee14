/*
 * Exercises the os process layer: splitting and quoting Windows-style command lines, starting
 * programs through os::Process, waiting for, killing, detaching and moving them, and listing
 * running processes. The start tests run helper programs from the doubles library. The recorder
 * appends one record per run, its working directory followed by its arguments, to the file named
 * by ZP_RECORD_FILE, and exits with ZP_RECORD_EXIT. SlotHolder starts a child that runs until
 * Release ends its stdin, and then it exits 0. Splitting and quoting are checked against fixed
 * tables and by round trips over every short string of the characters that matter.
 */
#include "os/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "base/test_support/temp_dir.h"
#include "doubles/doubles.h"
#include "os/named_mutex.h"
#include "os/unique_fd.h"

namespace {

namespace fs = std::filesystem;
using doubles::ScopedChdir;
using doubles::ScopedEnv;
using doubles::SlotHolder;
using testing_support::TempDir;
using Args = std::vector<std::string>;

// The recorder's first field is its working directory, so a child started without currentDirectory
// should report this one.
std::string Cwd() {
  return fs::current_path().string();
}

// True once `pid` is gone altogether: exited and reaped by someone.
bool WaitUntilGone(int pid, int timeoutMs = 10000) {
  // kill with signal 0 only checks the pid, and it keeps succeeding while the child is a zombie.
  // This helper therefore returns true only after the child has also been reaped and ESRCH is
  // reported. It polls every 5 ms and gives false at the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (kill(pid, 0) == 0 || errno != ESRCH) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// --- Command lines ---------------------------------------------------------------------------

TEST(CommandLineSplit, FollowsTheCRuntimeRules) {
  // Backslashes matter only before a quote: 2n of them give n, and the quote then opens or closes
  // quoting; 2n+1 give n and a literal quote. In a\\\"b, the three backslashes give one backslash
  // and a quote, so the word is a\"b. Elsewhere, as in a\\\b, backslashes are copied as written.
  const struct {
    std::string line;
    Args args;
  } cases[] = {
      {"", {}},
      {" \t  ", {}},
      {"a b", {"a", "b"}},
      {" \t a\t\tb  ", {"a", "b"}},
      {"a\nb", {"a\nb"}},  // only blank and tab separate
      {R"("")", {""}},
      {R"(a "" b)", {"a", "", "b"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"("ab\"c" "\\" d)", {R"(ab"c)", R"(\)", "d"}},
      {R"(a\\\b d"e f"g h)", {R"(a\\\b)", "de fg", "h"}},
      {R"(a\\\"b c d)", {R"(a\"b)", "c", "d"}},
      {R"(a\\\\"b c" d e)", {R"(a\\b c)", "d", "e"}},
      {R"(a"b"" c d)", {R"(ab" c d)"}},  // "" inside quotes: a quote, and still quoted
      {R"("a""b")", {R"(a"b)"}},
      {R"("""")", {R"(")"}},
      {R"(\")", {R"(")"}},
      {R"(a\\\"")", {R"(a\")"}},
      {R"("unterminated arg)", {"unterminated arg"}},
      {R"(C:\dir\ x)", {R"(C:\dir\)", "x"}},
      {R"("C:\dir\\" x)", {R"(C:\dir\)", "x"}},
      {R"("C:\Program Files\Game\client.exe" -w)", {R"(C:\Program Files\Game\client.exe)", "-w"}},
      {R"(a\\)", {R"(a\\)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(os::SplitWindowsCommandLine(c.line), c.args);
  }
}

TEST(CommandLineQuote, QuotesOnlyWhatNeedsIt) {
  const struct {
    std::string argument;
    std::string quoted;
  } cases[] = {
      {"plain", "plain"},           {"", R"("")"},
      {"a b", R"("a b")"},          {"a\tb", "\"a\tb\""},
      {R"(a"b)", R"("a\"b")"},      {R"(a\b)", R"(a\b)"},
      {R"(C:\dir\)", R"(C:\dir\)"}, {R"(C:\my dir\)", R"("C:\my dir\\")"},
      {R"(\")", R"("\\\"")"},       {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(a\ b)", R"("a\ b")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(os::QuoteWindowsArgument(c.argument), c.quoted);
  }
}

TEST(CommandLineQuote, SplitGivesBackEveryQuotedArgument) {
  const std::string named[] = {
      "",           "a",           " ",      "\t",        R"(")",       R"(\)",
      R"(\\)",      R"(\")",       R"("\)",  R"(a\)",     R"(a b\)",    R"(a b\\)",
      R"(C:\x y\)", R"(say "hi")", R"(""")", R"(\\\"\\)", "end space ", R"(a\\\b c)",
  };
  for (const auto& argument : named) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(os::SplitWindowsCommandLine(os::QuoteWindowsArgument(argument)), Args{argument});
  }

  // Every string of up to six characters over the characters that matter.
  const std::string alphabet = "a \t\"\\";
  std::vector<std::string> all = {""};
  // Builds the strings length by length: begin to end marks the strings of the previous length,
  // and each of them is extended by every alphabet character. Lengths 0 to 6 over five characters
  // give 1+5+25+125+625+3125+15625 = 19531 strings.
  for (size_t begin = 0, length = 1; length <= 6; ++length) {
    const size_t end = all.size();
    for (size_t i = begin; i < end; ++i) {
      for (const char c : alphabet) {
        all.push_back(all[i] + c);
      }
    }
    begin = end;
  }
  for (const auto& argument : all) {
    const auto back = os::SplitWindowsCommandLine(os::QuoteWindowsArgument(argument));
    ASSERT_EQ(back, Args{argument}) << "quoted as: " << os::QuoteWindowsArgument(argument);
  }
  // And whole lines of them, where a quote or backslash at one end meets the next argument.
  for (size_t i = 0; i < 160; ++i) {
    for (size_t j = 0; j < 160; ++j) {
      const std::string line =
          os::QuoteWindowsArgument(all[i]) + " " + os::QuoteWindowsArgument(all[j]);
      ASSERT_EQ(os::SplitWindowsCommandLine(line), (Args{all[i], all[j]})) << line;
    }
  }
}

TEST(CommandLineFromArgs, QuotesAndJoinsEverythingButTheProgram) {
  const char* argv[] = {"prog", "a b", "", R"(c"d)", R"(e\)", "plain"};
  EXPECT_EQ(os::CommandLineFromArgs(6, argv), R"("a b" "" "c\"d" e\ plain)");
  EXPECT_EQ(os::SplitWindowsCommandLine(os::CommandLineFromArgs(6, argv)),
            (Args{"a b", "", R"(c"d)", R"(e\)", "plain"}));
  EXPECT_EQ(os::CommandLineFromArgs(1, argv), "");
  EXPECT_EQ(os::CommandLineFromArgs(0, nullptr), "");
}

// --- Starting programs -----------------------------------------------------------------------

// Runs zp_recorder through Process and reads what it recorded.
class ProcessStart : public testing::Test {
 protected:
  std::string Record() const { return dir_ / "record"; }
  Args LastRecord() const {
    const auto records = doubles::ReadRecords(Record());
    return records.empty() ? Args{} : records.back();
  }

  // Starts `options`, waits for the end and returns its exit code (-1: did not start/end).
  int Run(const os::Process::Options& options) {
    int error = 0;
    auto process = os::Process::Start(options, &error);
    if (!process) {
      ADD_FAILURE() << "start failed: " << std::strerror(error);
      return -1;
    }
    if (!process->Wait(10000)) return -1;
    return process->ExitCode().value_or(-1);
  }

  static std::string RecorderLine(const std::string& tail) {
    return os::QuoteWindowsArgument(doubles::kRecorder) + (tail.empty() ? "" : " " + tail);
  }

  TempDir dir_;
  // Members are initialized in declaration order, so dir_ must stay above this member, whose
  // initializer uses it.
  ScopedEnv recordFile_{"ZP_RECORD_FILE", dir_ / "record"};
  ScopedEnv recordExit_{"ZP_RECORD_EXIT", std::nullopt};
};

TEST_F(ProcessStart, ProgramGetsTheSplitArguments) {
  const struct {
    std::string tail;
    Args args;
  } cases[] = {
      {R"(a "b c" "d\"e" f\\g "h\\\\")", {"a", "b c", R"(d"e)", R"(f\\g)", R"(h\\)"}},
      {R"("")", {""}},
      {"", {}},
      // No shell in between: these are plain words.
      {R"($(touch pwned) ; `id` | x > y)", {"$(touch", "pwned)", ";", "`id`", "|", "x", ">", "y"}},
  };
  // All cases append to one record file, so after case k it must hold k records, and the newest
  // one belongs to the run just made.
  size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    os::Process::Options options;
    options.commandLine = RecorderLine(c.tail);
    ASSERT_EQ(Run(options), 0);
    const auto records = doubles::ReadRecords(Record());
    ASSERT_EQ(records.size(), ++expected);
    // The recorder writes its working directory first, so the expected record is Cwd() followed by
    // the split arguments.
    Args want = {Cwd()};
    want.insert(want.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(records.back(), want);
  }
  EXPECT_FALSE(dir_.Exists("pwned"));
}

TEST_F(ProcessStart, ExitCodeIsThePrograms) {
  for (const int code : {0, 3, 255}) {
    SCOPED_TRACE(code);
    ScopedEnv exit("ZP_RECORD_EXIT", std::to_string(code));
    os::Process::Options options;
    options.commandLine = RecorderLine("x");
    EXPECT_EQ(Run(options), code);
  }
}

// Each pair in environment sets a variable for the child only and replaces an inherited value of
// the same name. The parent's ZP_RECORD_EXIT of 3 reaches the child unless a pair replaces it.
TEST_F(ProcessStart, ExtraEnvironmentReachesTheChildOnly) {
  ScopedEnv ours("ZP_RECORD_EXIT", "3");
  const struct {
    std::vector<std::pair<std::string, std::string>> environment;
    int exitCode;
    std::string recordFile;
  } cases[] = {
      {{}, 3, "record"},                         // ours, inherited
      {{{"ZP_RECORD_EXIT", "9"}}, 9, "record"},  // replaced for the child
      {{{"ZP_RECORD_FILE", dir_ / "other"}, {"ZP_RECORD_EXIT", "0"}}, 0, "other"},
  };
  for (const auto& c : cases) {
    os::Process::Options options;
    options.commandLine = RecorderLine("x");
    options.environment = c.environment;
    EXPECT_EQ(Run(options), c.exitCode) << c.recordFile;
    EXPECT_EQ(doubles::ReadRecords(dir_ / c.recordFile).size(), 1u) << c.recordFile;
    // Our own environment is left alone.
    EXPECT_STREQ(std::getenv("ZP_RECORD_EXIT"), "3");
    EXPECT_STREQ(std::getenv("ZP_RECORD_FILE"), (dir_ / "record").c_str());
    // Removing the file lets a later case that records into it expect exactly one record again.
    fs::remove(dir_ / c.recordFile);
  }
}

TEST_F(ProcessStart, RunsInTheGivenDirectoryOrOurs) {
  fs::create_directory(dir_ / "work dir");
  const struct {
    std::string currentDirectory;
    std::string expected;
  } cases[] = {
      {dir_ / "work dir", dir_ / "work dir"},
      {"", Cwd()},
  };
  for (const auto& c : cases) {
    os::Process::Options options;
    options.commandLine = RecorderLine("x");
    options.currentDirectory = c.currentDirectory;
    ASSERT_EQ(Run(options), 0);
    EXPECT_EQ(LastRecord(), (Args{c.expected, "x"}));
  }
}

TEST_F(ProcessStart, ApplicationNameIsTheProgramAndTheLineKeepsItsArgv0) {
  // applicationName wins over an argv[0] that names no program at all.
  os::Process::Options options;
  // applicationName picks the file to run. The line's first word, which names no program here, is
  // only what the child receives as argv[0].
  options.applicationName = doubles::kRecorder;
  options.commandLine = R"("no such program" x)";
  ASSERT_EQ(Run(options), 0);
  EXPECT_EQ(LastRecord(), (Args{Cwd(), "x"}));

  // The child sees argv[0] as the line has it. (The holder takes "extra" as a name to hold, in
  // a directory of this test's own.)
  ScopedEnv xdg("XDG_RUNTIME_DIR", dir_.Path());
  SlotHolder holder;
  os::Process::Options named;
  named.commandLine = R"("display name" extra)";
  ASSERT_TRUE(holder.StartWith(named));
  std::ifstream in("/proc/" + std::to_string(holder.process().Pid()) + "/cmdline");
  const std::string cmdline{std::istreambuf_iterator<char>(in), {}};
  // /proc cmdline holds the arguments, each ended by a NUL byte. The 12 bytes of "display name", a
  // NUL, the 5 bytes of "extra" and a NUL make 19.
  EXPECT_EQ(cmdline, std::string("display name\0extra\0", 19));
}

TEST_F(ProcessStart, RelativeProgramIsTakenFromTheCallersDirectory) {
  fs::create_directories(dir_ / "bin");
  fs::create_directories(dir_ / "child/tool");
  fs::create_symlink(doubles::kRecorder, dir_ / "bin/rec");
  fs::create_symlink(doubles::kRecorder, dir_ / "child/tool/rec");
  // This process runs from dir_ and the child runs in dir_/child, so bin/rec exists only relative
  // to the caller.
  ScopedChdir inDir(dir_.Path());
  ASSERT_TRUE(inDir.ok());

  os::Process::Options options;
  options.applicationName = "bin/rec";
  options.commandLine = "rec x";
  options.currentDirectory = dir_ / "child";
  EXPECT_EQ(Run(options), 0);
  EXPECT_EQ(LastRecord(), (Args{dir_ / "child", "x"}));

  // Only relative to the child's directory: not found.
  options.applicationName = "tool/rec";
  int error = 0;
  EXPECT_FALSE(os::Process::Start(options, &error));
  EXPECT_EQ(error, ENOENT);
}

TEST_F(ProcessStart, BareNameIsLookedUpInOurDirectoryThenOnPath) {
  fs::create_directories(dir_ / "here");
  fs::create_directories(dir_ / "empty");
  fs::create_directories(dir_ / "path");
  fs::create_symlink(doubles::kRecorder, dir_ / "here/zp-tool");
  // The copy on PATH is told apart by its exit code.
  dir_.Write("path/zp-tool", "#!/bin/sh\nexit 7\n");
  fs::permissions(dir_ / "path/zp-tool", fs::perms::owner_all);
  ScopedEnv path("PATH", dir_ / "path");

  // With or without applicationName, a bare name is looked up in our working directory first. In
  // "here" the recorder link is found and exits 0; in "empty" the lookup falls back to PATH, whose
  // script exits 7.
  const struct {
    std::string cwd;
    std::string applicationName;
    std::string commandLine;
    int exitCode;
  } cases[] = {
      {"here", "zp-tool", "zp-tool x", 0},
      {"here", "", "zp-tool x", 0},
      {"empty", "zp-tool", "zp-tool x", 7},
      {"empty", "", "zp-tool x", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cwd + " " + c.applicationName);
    ScopedChdir in(dir_ / c.cwd);
    ASSERT_TRUE(in.ok());
    os::Process::Options options;
    options.applicationName = c.applicationName;
    options.commandLine = c.commandLine;
    EXPECT_EQ(Run(options), c.exitCode);
  }

  ScopedChdir in(dir_ / "empty");
  ASSERT_TRUE(in.ok());
  os::Process::Options options;
  options.commandLine = "zp-missing-tool x";
  int error = 0;
  EXPECT_FALSE(os::Process::Start(options, &error));
  EXPECT_EQ(error, ENOENT);
}

TEST_F(ProcessStart, FailureGivesNulloptAndErrno) {
  dir_.Write("not-executable", "#!/bin/sh\nexit 0\n");
  dir_.Write("garbage", "\x01\x02 no interpreter line");
  fs::permissions(dir_ / "garbage", fs::perms::owner_all);
  fs::create_directory(dir_ / "a directory");

  // Each failure maps to one errno. A missing file or working directory gives ENOENT, and a file
  // without execute permission or a directory gives EACCES. An executable with no interpreter line
  // and no program format gives ENOEXEC. A blank or empty line with no applicationName gives
  // EINVAL.
  const struct {
    std::string name;
    std::string applicationName;
    std::string commandLine;
    std::string currentDirectory;
    int error;
  } cases[] = {
      {"missing", dir_ / "missing", "x", "", ENOENT},
      {"missing relative", "no/such/tool", "x", "", ENOENT},
      {"not executable", dir_ / "not-executable", "x", "", EACCES},
      {"directory", dir_ / "a directory", "x", "", EACCES},
      {"not a program", dir_ / "garbage", "x", "", ENOEXEC},
      {"missing directory", doubles::kRecorder, "x", dir_ / "missing", ENOENT},
      {"nothing to run", "", "", "", EINVAL},
      {"blank line", "", " \t ", "", EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os::Process::Options options;
    options.applicationName = c.applicationName;
    options.commandLine = c.commandLine;
    options.currentDirectory = c.currentDirectory;
    int error = 0;
    EXPECT_FALSE(os::Process::Start(options, &error));
    EXPECT_EQ(error, c.error) << std::strerror(error);
    EXPECT_FALSE(os::Process::Start(options));  // the error pointer is optional
  }
  // None of the failed starts may have run the recorder, since any run would have left a record.
  EXPECT_TRUE(doubles::ReadRecords(Record()).empty());
}

TEST(ProcessStartInheritance, ChildGetsOnlyItsStandardDescriptors) {
  TempDir dir;
  SlotHolder holder;
  {
    // Descriptors opened without close-on-exec, as a careless library might.
    const os::UniqueFd file(open((dir / "leak").c_str(), O_CREAT | O_RDWR, 0600));
    ASSERT_TRUE(file);
    const auto leakyPipe = os::MakePipe(0);
    ASSERT_TRUE(leakyPipe);
    // The holder starts while both descriptors are open here. Leaving the block closes our copies,
    // so any descriptor that stays open lives only in the child.
    ASSERT_TRUE(holder.Start({}));
  }

  const std::string fdDir = "/proc/" + std::to_string(holder.process().Pid()) + "/fd";
  std::vector<int> fds;
  for (const auto& entry : fs::directory_iterator(fdDir)) {
    // The child's /proc fd directory has one entry per open descriptor, named by its number.
    fds.push_back(std::stoi(entry.path().filename().string()));
  }
  for (const int fd : fds) {
    EXPECT_LE(fd, 2) << "inherited " << fs::read_symlink(fdDir + "/" + std::to_string(fd));
  }
  // And stdin/stdout are the pipes we gave it.
  EXPECT_EQ(fs::read_symlink(fdDir + "/0").string().rfind("pipe:", 0), 0u);
  EXPECT_EQ(fs::read_symlink(fdDir + "/1").string().rfind("pipe:", 0), 0u);
}

// --- Waiting, ending, lifetime ---------------------------------------------------------------

TEST(ProcessWait, TimesOutWhileRunningAndCollectsTheEnd) {
  SlotHolder holder;
  ASSERT_TRUE(holder.Start({}));
  auto& process = holder.process();
  // Wait(0) only polls and Wait(50) gives up after 50 ms. Both report false while the holder runs,
  // and no exit code exists yet.
  EXPECT_FALSE(process.Wait(0));
  EXPECT_FALSE(process.Wait(50));
  EXPECT_TRUE(process.Running());
  EXPECT_EQ(process.ExitCode(), std::nullopt);

  holder.Release();  // end of file on its stdin: it exits 0
  EXPECT_TRUE(process.Wait(-1));
  EXPECT_FALSE(process.Running());
  EXPECT_EQ(process.ExitCode(), 0);
  EXPECT_TRUE(process.Wait(0));  // still ended, nothing left to reap
  EXPECT_EQ(process.ExitCode(), 0);
}

TEST(ProcessWait, LimitedWaitSeesAnEndThatComesLater) {
  SlotHolder holder;
  ASSERT_TRUE(holder.Start({}));
  // The release comes 100 ms into a wait that allows 30 s, so the wait must notice an end that
  // happens while it is already blocked.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.Release();
  });
  const bool ended = holder.process().Wait(30000);
  release.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(holder.process().ExitCode(), 0);
}

TEST(ProcessKill, EndsTheChildAtOnce) {
  SlotHolder holder;
  ASSERT_TRUE(holder.Start({}));
  // Kill returns only after the child has ended. Running is false at once, and the exit code is
  // 128 + SIGKILL, which is 137 since SIGKILL is 9.
  EXPECT_TRUE(holder.process().Kill());
  EXPECT_FALSE(holder.process().Running());
  EXPECT_EQ(holder.process().ExitCode(), 128 + SIGKILL);
  EXPECT_TRUE(holder.process().Kill());  // already over
}

// The child must die of signals we ignore or block ourselves: dispositions and the mask are
// reset for it.
TEST(ProcessExitCode, KilledBySignalGives128PlusSignal) {
  const struct {
    int signal;
    bool ignoreInParent;
    bool blockInParent;
  } cases[] = {
      {SIGTERM, false, false},
      {SIGINT, true, false},
      {SIGTERM, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    struct sigaction old {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigset_t block;
    sigset_t oldMask;
    sigemptyset(&block);
    sigaddset(&block, c.signal);
    // The parent's disposition and mask are changed only around Start and restored before any
    // ASSERT can return. A failed case therefore leaves this process as it found it.
    if (c.ignoreInParent) sigaction(c.signal, &ignore, &old);
    if (c.blockInParent) pthread_sigmask(SIG_BLOCK, &block, &oldMask);

    SlotHolder holder;
    const bool started = holder.Start({});

    if (c.ignoreInParent) sigaction(c.signal, &old, nullptr);
    if (c.blockInParent) pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ASSERT_TRUE(started);

    ASSERT_EQ(kill(holder.process().Pid(), c.signal), 0);
    ASSERT_TRUE(holder.process().Wait(10000));
    // For SIGTERM (15) the expected code is 143, and for SIGINT (2) it is 130.
    EXPECT_EQ(holder.process().ExitCode(), 128 + c.signal);
  }
}

TEST(ProcessLifetime, DestroyingLeavesTheChildRunningAndReapsItLater) {
  TempDir runtime;
  // Points the runtime directory at a temporary one, so the name zp_lifetime is held there.
  ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path());
  SlotHolder holder;
  ASSERT_TRUE(holder.Start({"zp_lifetime"}));
  // The Process moved out below is destroyed at once; this must neither kill the child nor block
  // waiting for it.
  const int pid = holder.process().Pid();
  { os::Process gone = std::move(holder.process()); }

  // Still running and holding its name.
  os::NamedMutex probe;
  // kAlreadyExists shows the holder still owns its name, so destroying the Process did not end the
  // child.
  EXPECT_EQ(probe.Create("zp_lifetime"), os::NamedMutex::Result::kAlreadyExists);
  // Once it exits, something must collect it, or it stays a zombie (which kill(pid, 0) sees).
  holder.Release();
  EXPECT_TRUE(WaitUntilGone(pid));
}

TEST(ProcessLifetime, UnwaitedChildThatExitsIsNotLeftAZombie) {
  int pid = -1;
  {
    os::Process::Options options;
    // The recorder exits right away, and this Process is destroyed at the end of the block without
    // Wait. Nothing in the test reaps the child, so WaitUntilGone succeeds only if the library
    // does.
    options.commandLine = os::QuoteWindowsArgument(doubles::kRecorder);
    auto process = os::Process::Start(options);
    ASSERT_TRUE(process);
    pid = process->Pid();
  }
  EXPECT_TRUE(WaitUntilGone(pid));
}

TEST(ProcessLifetime, DetachGivesUpTheHandle) {
  SlotHolder holder;
  ASSERT_TRUE(holder.Start({}));
  auto& process = holder.process();
  const int pid = process.Pid();
  // After Detach every call reports failure (not valid, Wait false, not running, Kill false), and
  // the child itself is not signalled.
  process.Detach();
  EXPECT_FALSE(process.Valid());
  EXPECT_FALSE(process.Wait(0));
  EXPECT_FALSE(process.Running());
  EXPECT_FALSE(process.Kill());
  EXPECT_EQ(kill(pid, 0), 0);  // not killed
  holder.Release();
  EXPECT_TRUE(WaitUntilGone(pid));
}

TEST(ProcessLifetime, MovesTransferTheChild) {
  SlotHolder first;
  SlotHolder second;
  ASSERT_TRUE(first.Start({}));
  ASSERT_TRUE(second.Start({}));
  const int firstPid = first.process().Pid();
  const int secondPid = second.process().Pid();

  os::Process moved(std::move(first.process()));
  EXPECT_FALSE(first.process().Valid());
  EXPECT_EQ(moved.Pid(), firstPid);

  // Assigning over a live child lets it go without killing it.
  moved = std::move(second.process());
  EXPECT_EQ(moved.Pid(), secondPid);
  EXPECT_FALSE(second.process().Valid());
  EXPECT_EQ(kill(firstPid, 0), 0);

  second.Release();
  EXPECT_TRUE(moved.Wait(10000));
  EXPECT_EQ(moved.ExitCode(), 0);
  first.Release();
  // The assignment let the first child go without killing it, and it must still be reaped once
  // released.
  EXPECT_TRUE(WaitUntilGone(firstPid));
}

// --- The process list ------------------------------------------------------------------------

const os::ProcessInfo* FindPid(const std::vector<os::ProcessInfo>& list, int pid) {
  for (const auto& info : list) {
    if (info.pid == pid) return &info;
  }
  return nullptr;
}

TEST(ProcessList, ShowsRunningProgramsByImage) {
  SlotHolder holder;
  ASSERT_TRUE(holder.Start({}));
  const auto list = os::ListProcesses();

  const auto* child = FindPid(list, holder.process().Pid());
  ASSERT_NE(child, nullptr);
  // The expected image path goes through fs::canonical, resolving any symbolic links in the
  // holder's path. The name is the file name of that image.
  EXPECT_EQ(child->executablePath, fs::canonical(doubles::kSlotHolder).string());
  EXPECT_EQ(child->name, "zp_slot_holder");

  const auto* self = FindPid(list, os::CurrentProcessId());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->executablePath, os::CurrentExecutablePath());
  EXPECT_EQ(self->name, "os_tests");
}

TEST(ProcessList, ImageRemovedWhileRunningKeepsItsPath) {
  TempDir dir;
  // canonical resolves the temporary directory itself, so the expected path can match the path the
  // list reports. The blank in the file name checks that the name is kept whole.
  const std::string copy = fs::canonical(dir.Path()) / "gone holder";
  fs::copy_file(doubles::kSlotHolder, copy);
  fs::permissions(copy, fs::perms::owner_all);
  SlotHolder holder;
  os::Process::Options options;
  options.applicationName = copy;
  options.commandLine = os::QuoteWindowsArgument(copy);
  ASSERT_TRUE(holder.StartWith(options));
  // The image is deleted while the child still runs it; the list must still report the path it was
  // started from.
  fs::remove(copy);

  const auto list = os::ListProcesses();
  const auto* child = FindPid(list, holder.process().Pid());
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->executablePath, copy);
  EXPECT_EQ(child->name, "gone holder");
}

TEST(ProcessCurrent, IdAndExecutableAreOurs) {
  EXPECT_EQ(os::CurrentProcessId(), static_cast<int>(getpid()));
  const std::string exe = os::CurrentExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.front(), '/');
  EXPECT_EQ(fs::path(exe).filename(), "os_tests");
  EXPECT_TRUE(fs::is_regular_file(exe));
}

}  // namespace
