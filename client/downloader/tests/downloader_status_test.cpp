// The downloader's command line, the value map and the status record read from it, and the
// texts shown from the status.
#include "downloader/downloader_status.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "os/process.h"
#include "p2p/config/start_params.h"

namespace downloader {
namespace {

// Each case builds the whole argument text and compares it word for word. The description URL
// splits at its last slash into -HttpUrl and -Torrent. The directory goes in quotes. The empty
// -Mode leaves two blanks. -DeleteDownloadInfo appears only when asked for. Options not set here,
// such as upload threads, list size and limits, appear with the values they get when left unset.
TEST(BuildDownloaderArguments, WritesEveryOptionInOrder) {
  struct Case {
    const char* what;
    std::string url;
    std::string dir;
    bool deleteInfo;
    std::string expected;
  };
  const Case cases[] = {
      {"a patch job", "http://s.example/zuzod/p/1.0.1.zip.data", "/c/download//", true,
       "-Dir \"/c/download//\" -HttpUrl http://s.example/zuzod/p -Torrent 1.0.1.zip.data -Mode "
       " -HttpThread 4 -P2PUploadThread 6 -P2PUploadListSize 12 -DownloadLimit 1000000 "
       "-UploadLimit 1000000 -DeleteDownloadInfo"},
      {"trailing backslashes dropped", "u/t", "C:\\game\\download\\\\", false,
       "-Dir \"C:\\game\\download\" -HttpUrl u -Torrent t -Mode  -HttpThread 4 -P2PUploadThread 6 "
       "-P2PUploadListSize 12 -DownloadLimit 1000000 -UploadLimit 1000000"},
      {"the last slash splits", "http://h/a/b/", "d", false,
       "-Dir \"d\" -HttpUrl http://h/a/b -Torrent  -Mode  -HttpThread 4 -P2PUploadThread 6 "
       "-P2PUploadListSize 12 -DownloadLimit 1000000 -UploadLimit 1000000"},
  };
  for (const Case& c : cases) {
    DownloaderOptions options;
    options.descriptionUrl = c.url;
    options.targetDirectory = c.dir;
    options.HttpThread = 4;
    options.DeleteDownloadInfo = c.deleteInfo;
    // Starting from "stale" shows that the builder replaces the output rather than appending to
    // it.
    std::string text = "stale";
    EXPECT_TRUE(BuildDownloaderArguments(options, text)) << c.what;
    EXPECT_EQ(text, c.expected) << c.what;
  }
}

// A URL without any slash cannot be split into server and torrent name, so the builder returns
// false and leaves the output empty.
TEST(BuildDownloaderArguments, AUrlWithoutSlashGivesNothing) {
  DownloaderOptions options;
  options.descriptionUrl = "zl.torrent";
  options.targetDirectory = "/c/download/";
  std::string text = "stale";
  EXPECT_FALSE(BuildDownloaderArguments(options, text));
  EXPECT_EQ(text, "");
}

// Splitting by Windows command-line rules, as the downloader does, must give the directory back as
// one argument, with its blank and trailing slash intact.
TEST(BuildDownloaderArguments, TheDownloaderReadsTheDirectoryBackWhole) {
  DownloaderOptions options;
  options.descriptionUrl = "http://h/zuzod/x.data";
  options.targetDirectory = "/client dir/download/";
  std::string text;
  ASSERT_TRUE(BuildDownloaderArguments(options, text));
  const auto args = os::SplitWindowsCommandLine("zl_downloader.exe " + text);
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(args[1], "-Dir");
  EXPECT_EQ(args[2], "/client dir/download/");
}

// Blanks, quotes and backslashes in the job reach the downloader as the values they were; none
// of it can add an option that beats the launcher's own (the first occurrence of an option
// counts on the downloader's side, and the launcher's channel port comes last).
TEST(BuildDownloaderArguments, HostileValuesCannotAddOptions) {
  // Each case pairs a job value crafted to smuggle an option with what the downloader's own parser
  // must read back. That is the URL part before its last slash, the part after it, and the
  // directory.
  struct Case {
    const char* what;
    std::string url;
    std::string dir;
    std::string httpUrl;  // as the downloader reads them back
    std::string torrent;
  };
  const Case cases[] = {
      {"a port inside the URL", "http://h/p -InteractivePort 4444/x.data", "/c/d/",
       "http://h/p -InteractivePort 4444", "x.data"},
      {"options inside the torrent name", "http://h/p/x -Mode download -Dir C:\\evil.data", "/c/d/",
       "http://h/p", "x -Mode download -Dir C:\\evil.data"},
      {"a quote in the URL", "http://h/a\"b -HttpThread 99/x.data", "/c/d/",
       "http://h/a\"b -HttpThread 99", "x.data"},
      {"backslashes before a quote", "http://h/a\\\\\" -InteractivePort 4444/t\\", "/c/d/",
       "http://h/a\\\\\" -InteractivePort 4444", "t\\"},
      {"a tab", "http://h/a\t-InteractivePort\t4444/x.data", "/c/d/",
       "http://h/a\t-InteractivePort\t4444", "x.data"},
      {"a directory with blanks and a quote", "http://h/p/x.data",
       "/c/my \"games\" -InteractivePort 4444/", "http://h/p", "x.data"},
      {"a directory with backslashes before a quote", "http://h/p/x.data",
       "C:\\a\\\" -Torrent evil\\\\", "http://h/p", "x.data"},
  };
  for (const Case& c : cases) {
    DownloaderOptions options;
    options.descriptionUrl = c.url;
    options.targetDirectory = c.dir;
    options.HttpThread = 4;
    std::string text;
    ASSERT_TRUE(BuildDownloaderArguments(options, text)) << c.what;
    // The launcher's real port is appended last, as the job does. A smuggled -InteractivePort
    // would make the parser report 4444 in place of 5555.
    auto args = os::SplitWindowsCommandLine("zl_downloader.exe " + text + " -InteractivePort 5555");
    // Drops the program name so that only options reach ParseStartOptions.
    args.erase(args.begin());
    p2p::StartParams params = p2p::DefaultStartParams(1, 0);
    p2p::ParseStartOptions(args, params);
    EXPECT_EQ(params.httpUrls, std::vector<std::string>{c.httpUrl}) << c.what << "\n" << text;
    EXPECT_EQ(params.torrent, c.torrent) << c.what << "\n" << text;
    std::string dir = c.dir;
    while (dir.back() == '\\')
      dir.pop_back();
    EXPECT_EQ(params.dir, p2p::NormalizeDownloadDir(dir)) << c.what << "\n" << text;
    EXPECT_EQ(params.interactivePort, 5555) << c.what << "\n" << text;
    // "-Mode" is followed directly by "-HttpThread", which reads as an option, so the mode stays
    // at kUpdate.
    EXPECT_EQ(params.mode, p2p::DownloadMode::kUpdate) << c.what;  // the empty mode: no value
    EXPECT_EQ(params.httpThread, 4) << c.what;
    EXPECT_TRUE(params.deleteDownloadInfo) << c.what;
  }
}

// Quoting cannot help a value that starts with "-": the downloader would read it as an option.
TEST(BuildDownloaderArguments, AValueThatReadsAsAnOptionGivesNothing) {
  // After splitting at the last slash, "-InteractivePort" lands as the torrent name in the first
  // case, as the server part in the second and as the directory in the third. Each must return
  // false with an empty output.
  const struct {
    const char* url;
    const char* dir;
  } cases[] = {
      {"http://h/p/-InteractivePort", "/c/d/"},
      {"-InteractivePort/x.data", "/c/d/"},
      {"http://h/p/x.data", "-InteractivePort"},
  };
  for (const auto& c : cases) {
    DownloaderOptions options;
    options.descriptionUrl = c.url;
    options.targetDirectory = c.dir;
    std::string text = "stale";
    EXPECT_FALSE(BuildDownloaderArguments(options, text)) << c.url << " " << c.dir;
    EXPECT_EQ(text, "");
  }
  // A lone "-" is a value like any other.
  DownloaderOptions options;
  options.descriptionUrl = "http://h/p/-";
  options.targetDirectory = "/c/d/";
  std::string text;
  EXPECT_TRUE(BuildDownloaderArguments(options, text));
}

// Traced: the "8" is replaced by the "14" of the "[Info]" line, so a tag other than
// "[Interactive]" is read as well. Blanks around key and value and the trailing "\r" are trimmed.
// Lines without brackets or without "=" are dropped. The value keeps everything after the first
// "=", giving "a=b".
TEST(StoreReportLine, KeepsTheLastValueOfEachKey) {
  DownloaderValueMap values;
  for (const char* line :
       {"[Interactive]P2PState=8", "[Interactive] DownloadBandWidth = 40.5 \r", "no brackets=1",
        "[Interactive]NoEquals", "[Info]P2PState=14", "[Interactive]FileName=a=b"})
    StoreReportLine(values, line);
  const DownloaderValueMap expected = {
      {"P2PState", "14"}, {"DownloadBandWidth", "40.5"}, {"FileName", "a=b"}};
  EXPECT_EQ(values, expected);
}

// What the downloader answers before it has registered its files: 100 % of nothing.
const std::vector<std::string> kStatBeforeRegistration = {
    "[Interactive]Percentage=100.000000", "[Interactive]PercentageDownloaded=100.000000",
    "[Interactive]CurUpdatePercentage=100.000000", "[Interactive]IncompleteByte=0",
    "[Interactive]DownloadBandWidth=0.000000"};

// Builds one answer as the downloader sends it, with the state line first and then the figures, so
// StoreReportLine weighs those figures against that state.
std::vector<std::string> StatAt(int state, std::vector<std::string> figures) {
  figures.insert(figures.begin(), "[Interactive]P2PState=" + std::to_string(state));
  return figures;
}

// Concatenates several answers into one batch, as if they arrived in a single read.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (auto& part : parts)
    lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// Percentage, PercentageDownloaded, CurUpdatePercentage, IncompleteByte and TotalByte are kept
// here only while the stored state is 14 or 16. With no state, state 5, state 12 or an unreadable
// state they are dropped. P2PState and DownloadBandWidth are stored under every state shown.
TEST(StoreReportLine, FiguresCountOnlyOnceTheFilesAreRegistered) {
  const std::vector<std::string> registered = {
      "[Interactive]Percentage=25.000000", "[Interactive]PercentageDownloaded=30.000000",
      "[Interactive]IncompleteByte=3000", "[Interactive]TotalByte=4000"};
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    DownloaderValueMap expected;
  };
  const Case cases[] = {
      {"before any state", {"[Interactive]Percentage=100.000000", "[Interactive]TotalByte=0"}, {}},
      {"an answer while the seed is fetched",
       Join({StatAt(5, kStatBeforeRegistration), {"[Interactive]TotalByte=0"}}),
       {{"P2PState", "5"}, {"DownloadBandWidth", "0.000000"}}},
      // The answer to the last poll's "stat" and the state reported on entering 14 arrive in
      // one read: the figures belong to state 12.
      {"an earlier answer read together with the new state",
       Join({StatAt(12, kStatBeforeRegistration), {"[Interactive]P2PState=14"}}),
       {{"P2PState", "14"}, {"DownloadBandWidth", "0.000000"}}},
      {"the first answer from state 14",
       Join({StatAt(12, kStatBeforeRegistration), StatAt(14, registered)}),
       {{"P2PState", "14"},
        {"DownloadBandWidth", "0.000000"},
        {"Percentage", "25.000000"},
        {"PercentageDownloaded", "30.000000"},
        {"IncompleteByte", "3000"},
        {"TotalByte", "4000"}}},
      {"figures after the end are kept",
       Join({StatAt(16, {"[Interactive]IncompleteByte=0"})}),
       {{"P2PState", "16"}, {"IncompleteByte", "0"}}},
      {"an unreadable state",
       {"[Interactive]P2PState=x", "[Interactive]IncompleteByte=0"},
       {{"P2PState", "x"}}},
  };
  for (const Case& c : cases) {
    DownloaderValueMap values;
    for (const std::string& line : c.lines)
      StoreReportLine(values, line);
    EXPECT_EQ(values, c.expected) << c.what;
  }
}

// Poll by poll through the sans-I/O steps the launcher runs, as the downloader's answers arrive:
// nothing moves the bar, the size or the snapshot's figures before the files are registered.
TEST(DescribePoll, NothingIsShownFromFiguresSentBeforeTheFilesWereRegistered) {
  // Each entry lists the lines that arrive before that poll and what DescribePoll must then
  // report. The map, status, speed history and flags persist from poll to poll.
  struct Poll {
    std::vector<std::string> lines;
    std::string message;
    std::optional<int> overall;
    bool downloading;
    std::optional<std::string> sizeLabel;
  };
  // Poll 0 has no lines, so the text of state 0 shows. Poll 1 sits at state 5, which has no text.
  // Poll 2 reaches 14, but its figures came under 12 and were dropped. In poll 3, one sample of
  // 100 averages to 10 kB/s over ten slots. 3145728 bytes at 10000 bytes a second is 314 s, or
  // 00:05:14. 12.5 % truncates to 12, and 4194304 bytes shows as 4.00 MB.
  const Poll polls[] = {
      {{}, "程序初始化...", std::nullopt, false, std::nullopt},
      {Join({StatAt(5, kStatBeforeRegistration), {"[Interactive]TotalByte=0"}}), "", std::nullopt,
       false, std::nullopt},
      {Join({StatAt(12, kStatBeforeRegistration),
             {"[Interactive]TotalByte=0"},
             {"[Interactive]P2PState=14"}}),
       "正在下载...", std::nullopt, false, std::nullopt},
      {Join({StatAt(14,
                    {"[Interactive]Percentage=10.000000",
                     "[Interactive]PercentageDownloaded=12.500000",
                     "[Interactive]IncompleteByte=3145728", "[Interactive]DownloadBandWidth=100"}),
             {"[Interactive]TotalByte=4194304"}}),
       "下载: 10.00kB/s  剩余时间: 00:05:14 (12.50%)", 12, true, "大小:4.00 MB"},
  };
  DownloaderValueMap values;
  DownloaderStatus status;
  SpeedHistory speeds;
  PollFlags flags;
  // RefreshStatus clears this once a usable FileName arrives, as ReadsEachKeyIntoItsField shows.
  bool fileNameWanted = true;
  int index = 0;
  for (const Poll& poll : polls) {
    for (const std::string& line : poll.lines)
      StoreReportLine(values, line);
    // No "Error" key ever arrives here, so the target directory is not used and no free-space
    // callback is needed.
    RefreshStatus(values, "/d/", nullptr, status, fileNameWanted);
    const PollResult result = DescribePoll(status, speeds, flags);
    EXPECT_EQ(result.message, poll.message) << index;
    EXPECT_EQ(result.overallPercent, poll.overall) << index;
    EXPECT_EQ(result.downloading, poll.downloading) << index;
    EXPECT_EQ(result.sizeLabel, poll.sizeLabel) << index;
    // The stored byte counts are checked only on the downloading poll, the first where the figures
    // were accepted.
    if (result.downloading) {
      EXPECT_EQ(status.remainingBytes, 3145728u);
      EXPECT_EQ(status.totalBytes, 4194304u);
    }
    ++index;
  }
}

// Every key lands in its own field. 5000000000 and 6000000000 exceed 32 bits, so the byte fields
// must hold them whole. With state 14, figuresKnown is set. Without an "Error" key the kind stays
// kNoError, and the FileName clears wanted.
TEST(RefreshStatus, ReadsEachKeyIntoItsField) {
  const DownloaderValueMap values = {{"DownloadBandWidth", "12.500000"},
                                     {"UploadBandWidth", "3.25"},
                                     {"IncompleteByte", "5000000000"},
                                     {"TotalByte", "6000000000"},
                                     {"PercentageDownloaded", "16.5"},
                                     {"Percentage", "20"},
                                     {"VerifyPercentage", "100"},
                                     {"P2PState", "14"},
                                     {"ErrorCode", "-3"},
                                     {"FileName", "data\\a.bin"},
                                     {"ErrorFile", "b.bin"}};
  DownloaderStatus status;
  bool wanted = true;
  RefreshStatus(values, "/d/", nullptr, status, wanted);
  EXPECT_FLOAT_EQ(status.downloadSpeed, 12.5f);
  EXPECT_FLOAT_EQ(status.uploadSpeed, 3.25f);
  EXPECT_EQ(status.remainingBytes, 5000000000u);
  EXPECT_EQ(status.totalBytes, 6000000000u);
  EXPECT_FLOAT_EQ(status.downloadedPercent, 16.5f);
  EXPECT_FLOAT_EQ(status.completePercent, 20);
  EXPECT_FLOAT_EQ(status.verifyPercent, 100);
  EXPECT_EQ(status.state, 14);
  EXPECT_EQ(status.errorCode, -3);
  EXPECT_EQ(status.fileName, "data\\a.bin");
  EXPECT_EQ(status.errorFile, "b.bin");
  EXPECT_EQ(status.errorKind, kNoError);
  EXPECT_TRUE(status.figuresKnown);
  EXPECT_FALSE(wanted);
}

// A FileName of ":" is not taken, so the earlier name stays and wanted remains true.
TEST(RefreshStatus, AColonFileNameKeepsAsking) {
  DownloaderStatus status;
  status.fileName = "earlier";
  bool wanted = true;
  RefreshStatus({{"FileName", ":"}}, "/d/", nullptr, status, wanted);
  EXPECT_TRUE(wanted);
  EXPECT_EQ(status.fileName, "earlier");
}

// Keys absent from the map leave their fields as they were, so a refresh only overlays what
// arrived.
TEST(RefreshStatus, MissingKeysKeepTheirValues) {
  DownloaderStatus status;
  status.state = 12;
  status.totalBytes = 77;
  bool wanted = true;
  RefreshStatus({{"DownloadBandWidth", "1.5"}}, "/d/", nullptr, status, wanted);
  EXPECT_EQ(status.state, 12);
  EXPECT_EQ(status.totalBytes, 77u);
  EXPECT_FLOAT_EQ(status.downloadSpeed, 1.5f);
}

// "WriteFile" becomes kDiskFull only when the free space returned is below IncompleteByte. 999
// against 1000 is full. 1000 is not, and an unknown free space stays kWriteFile. An unrecognized
// error name keeps the kind held before, so kDownloadSeed survives "Something". The OpenFile,
// SetFileSize and ReadSeed kinds have empty texts.
TEST(RefreshStatus, ErrorKinds) {
  struct Case {
    std::string error;
    std::optional<std::uint64_t> freeSpace;
    std::int32_t before;
    std::int32_t expected;
    std::string_view text;
  };
  const Case cases[] = {
      {"WriteFile", 999, kNoError, kDiskFull, "硬盘空间不够，请清理硬盘。"},
      {"WriteFile", 1000, kNoError, kWriteFile, "文件写入错误，请确保修复目录的客户端不在运行中。"},
      {"WriteFile", std::nullopt, kNoError, kWriteFile,
       "文件写入错误，请确保修复目录的客户端不在运行中。"},
      {"OpenFile", 0, kNoError, kOpenFile, ""},
      {"SetFileSize", 0, kNoError, kSetFileSize, ""},
      {"ReadSeed", 0, kNoError, kReadSeed, ""},
      {"DownloadTorrent", 0, kNoError, kDownloadTorrent, "下载任务配置文件失败，请确保网络通畅。"},
      {"DownloadSeed", 0, kNoError, kDownloadSeed, "下载任务验证信息失败，请确保网络通畅。"},
      {"Something", 0, kDownloadSeed, kDownloadSeed, "下载任务验证信息失败，请确保网络通畅。"},
      {"Something", 0, kNoError, kNoError, ""},
  };
  for (const Case& c : cases) {
    DownloaderStatus status;
    status.errorKind = c.before;
    bool wanted = true;
    std::string asked;
    // The callback records which directory it was asked about and returns the case's free space.
    RefreshStatus(
        {{"Error", c.error}, {"IncompleteByte", "1000"}}, "/target/",
        [&](const std::string& dir) {
          asked = dir;
          return c.freeSpace;
        },
        status, wanted);
    EXPECT_EQ(status.errorKind, c.expected) << c.error;
    EXPECT_EQ(ErrorText(status.errorKind), c.text) << c.error;
    // The asked directory is checked only for the write error, whose kind depends on the free
    // space.
    if (c.error == "WriteFile") {
      EXPECT_EQ(asked, "/target/");
    }
  }
}

// States 0 to 19 each map to a fixed text, several of them empty, and -1 also gives the empty
// text.
TEST(StateText, EveryState) {
  const std::string_view expected[] = {"程序初始化...",
                                       "",
                                       "",
                                       "初始化P2P网络...",
                                       "P2P网络初始化错误",
                                       "",
                                       "获取种子MD5失败",
                                       "检查版本信息...",
                                       "下载更新文件列表...",
                                       "",
                                       "分析文件列表",
                                       "",
                                       "扫描本地文件信息...",
                                       "分析文件列表失败",
                                       "正在下载...",
                                       "下载完成！",
                                       "退出程序",
                                       "",
                                       "",
                                       ""};
  for (int state = 0; state < 20; ++state)
    EXPECT_EQ(StateText(state), expected[state]) << state;
  EXPECT_EQ(StateText(-1), "");
}

// The history holds ten samples that start at zero, and the average divides by ten. One 100 gives
// 10, ten of them give 100, then 200 replaces the oldest 100 for (900 + 200) / 10 = 110. Clear
// sets every slot back to zero.
TEST(SpeedHistory, AveragesTheLastTenSamples) {
  SpeedHistory history;
  history.Clear();
  EXPECT_FLOAT_EQ(history.Average(), 0);
  history.Add(100);
  EXPECT_FLOAT_EQ(history.Average(), 10);  // the other nine samples are still 0
  for (int i = 0; i < 9; ++i)
    history.Add(100);
  EXPECT_FLOAT_EQ(history.Average(), 100);
  history.Add(200);  // overwrites the oldest sample
  EXPECT_FLOAT_EQ(history.Average(), 110);
  for (int i = 0; i < 10; ++i)
    history.Add(0);
  EXPECT_FLOAT_EQ(history.Average(), 0);
  history.Add(50);
  history.Clear();
  EXPECT_FLOAT_EQ(history.Average(), 0);
}

TEST(RemainingTimeText, Table) {
  struct Case {
    float speed;
    std::uint64_t remaining;
    std::string text;
    std::uint32_t seconds;
  };
  const Case cases[] = {
      {0, 1000, "不确定", 0},
      {0.1f, 1000, "不确定", 0},
      {0.25f, 250, "00:00:01", 1},
      {0.2f, 200, "00:00:00", 0},  // the float average is a hair above 0.2: 0.99 s
      {1, 3661000, "01:01:01", 3661},
      {1, 359999000, "99:59:59", 359999},
      {1, 360000000, "不确定", 360000},  // 100 hours: the seconds are still reported
      {10, 0, "00:00:00", 0},
      {0.5f, std::numeric_limits<std::uint64_t>::max(), "不确定", 4294967295u},
  };
  for (const Case& c : cases) {
    const RemainingTime time = RemainingTimeText(c.speed, c.remaining);
    EXPECT_EQ(time.text, c.text) << c.speed << " " << c.remaining;
    EXPECT_EQ(time.seconds, c.seconds) << c.speed << " " << c.remaining;
  }
}

TEST(Texts, SizeLabelAndDownloadingLine) {
  EXPECT_EQ(SizeLabel(0), "大小:0.00 MB");
  EXPECT_EQ(SizeLabel(1048576), "大小:1.00 MB");
  EXPECT_EQ(SizeLabel(5u * 1048576 + 524288), "大小:5.50 MB");
  EXPECT_EQ(SizeLabel(6000000000u), "大小:5722.05 MB");
  EXPECT_EQ(DownloadingText(12.345f, "00:01:02", 45.5f),
            "下载: 12.35kB/s  剩余时间: 00:01:02 (45.50%)");
  EXPECT_EQ(DownloadingText(0, "不确定", 0), "下载: 0.00kB/s  剩余时间: 不确定 (0.00%)");
}

// Any error kind sets sendQuit, quitSent and failed together, and its message is the state text
// followed by the error text. State 15 quits without failing, empties the message and reports 100
// %. State 16 shows its text but sends no quit. A default status has no figures, so nothing is
// downloading and no size label appears.
TEST(DescribePoll, StatesErrorsAndQuit) {
  struct Case {
    const char* what;
    std::int32_t state;
    std::int32_t errorKind;
    std::string message;
    bool quit;
    bool failed;
    std::optional<int> overall;
  };
  const Case cases[] = {
      {"before the child answers", 0, kNoError, "程序初始化...", false, false, std::nullopt},
      {"a state without text", 5, kNoError, "", false, false, std::nullopt},
      {"checking", 7, kNoError, "检查版本信息...", false, false, std::nullopt},
      {"done", 15, kNoError, "", true, false, 100},
      {"quitting", 16, kNoError, "退出程序", false, false, std::nullopt},
      {"unknown state", 18, kNoError, "", false, false, std::nullopt},
      {"torrent error", 6, kDownloadTorrent,
       "获取种子MD5失败下载任务配置文件失败，请确保网络通畅。", true, true, std::nullopt},
      {"error without text", 12, kOpenFile, "扫描本地文件信息...", true, true, std::nullopt},
      {"error after done", 15, kReadSeed, "", true, true, 100},
  };
  for (const Case& c : cases) {
    DownloaderStatus status;
    status.state = c.state;
    status.errorKind = c.errorKind;
    SpeedHistory speeds;
    PollFlags flags;
    const PollResult result = DescribePoll(status, speeds, flags);
    EXPECT_EQ(result.message, c.message) << c.what;
    EXPECT_EQ(result.sendQuit, c.quit) << c.what;
    EXPECT_EQ(flags.quitSent, c.quit) << c.what;
    EXPECT_EQ(flags.failed, c.failed) << c.what;
    EXPECT_EQ(result.overallPercent, c.overall) << c.what;
    EXPECT_FALSE(result.downloading) << c.what;
    EXPECT_FALSE(result.sizeLabel) << c.what;  // no total yet
  }
}

// On the first poll, one sample of 100 averages to 10. 1000000 bytes at 10 kB/s is 100 s, or
// 00:01:40. 52.7 % truncates to 52, and the 2.00 MB size label comes only with this poll.
TEST(DescribePoll, DownloadingAveragesTheSpeedAndShowsTheSizeOnce) {
  DownloaderStatus status;
  status.state = 14;
  status.figuresKnown = true;
  status.downloadSpeed = 100;
  status.remainingBytes = 1000000;
  status.totalBytes = 2 * 1048576;
  status.downloadedPercent = 52.7f;
  SpeedHistory speeds;
  PollFlags flags;
  PollResult first = DescribePoll(status, speeds, flags);
  EXPECT_TRUE(first.downloading);
  EXPECT_FLOAT_EQ(first.averageSpeed, 10);  // one sample of ten
  EXPECT_EQ(first.message, "下载: 10.00kB/s  剩余时间: 00:01:40 (52.70%)");
  EXPECT_EQ(first.remaining.seconds, 100u);
  EXPECT_EQ(first.overallPercent, 52);
  EXPECT_FALSE(first.sendQuit);
  EXPECT_EQ(first.sizeLabel, "大小:2.00 MB");
  // Nine more polls fill all ten slots with 100, so the next sample of 0 averages (9 × 100 + 0) /
  // 10 = 90.
  for (int i = 0; i < 9; ++i)
    DescribePoll(status, speeds, flags);
  status.downloadSpeed = 0;
  const PollResult stalled = DescribePoll(status, speeds, flags);
  EXPECT_FLOAT_EQ(stalled.averageSpeed, 90);
  EXPECT_FALSE(stalled.sizeLabel);
  // Nine more zeros push out every 100, so the next poll averages 0 and the time is undetermined.
  // No downloading poll here set quitSent.
  for (int i = 0; i < 9; ++i)
    DescribePoll(status, speeds, flags);
  const PollResult stopped = DescribePoll(status, speeds, flags);
  EXPECT_EQ(stopped.message, "下载: 0.00kB/s  剩余时间: 不确定 (52.70%)");
  EXPECT_EQ(stopped.remaining.seconds, 0u);
  EXPECT_FALSE(flags.quitSent);
}

// The result is (index × 100 + percent) / count, truncated. Part 1 of 3 at 100 % gives 200 / 3 =
// 66, and part 1 of 4 at 50 % gives 150 / 4 = 37. Nothing clamps it, so index 5 of 4 gives 125. A
// count of 0 returns the percent itself instead of dividing.
TEST(OverallPercent, Table) {
  struct Case {
    int index, count;
    double percent;
    std::int32_t expected;
  };
  const Case cases[] = {
      {0, 1, 50, 50}, {0, 3, 100, 33}, {1, 3, 100, 66}, {2, 3, 100, 100},
      {1, 4, 50, 37}, {5, 4, 0, 125},  {0, 0, 40, 40},  {0, 2, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OverallPercent(c.index, c.count, c.percent), c.expected)
        << c.index << "/" << c.count << " " << c.percent;
}

}  // namespace
}  // namespace downloader
