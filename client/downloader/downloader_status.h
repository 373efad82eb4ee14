// The downloader job, its command line, and the launcher's reading of the downloader's status
// reports: the value map, the status record, and the texts shown from them. No I/O here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace downloader {

struct DownloaderOptions {
  std::string descriptionUrl;
  std::string targetDirectory;
  std::string mode;
  std::int32_t DownloadLimit = 1000000;
  std::int32_t UploadLimit = 1000000;
  std::int32_t HttpThread = 6;
  std::int32_t P2PUploadThread = 6;
  std::int32_t P2PUploadListSize = 12;
  bool DeleteDownloadInfo = true;
};

// The downloader's options text ("-Dir \"...\" -HttpUrl ... -DeleteDownloadInfo"), every value
// quoted by the Windows rules where it needs it, so that the downloader reads each back whole
// and nothing inside a value becomes an option. False, with `text` left empty, when the
// description URL has no "/", or when the directory, the URL or the mode holds a value that
// starts with "-" (the downloader would take it for an option, however it is quoted).
[[nodiscard]] bool BuildDownloaderArguments(const DownloaderOptions& options, std::string& text);

// Key -> last value received. Values stay until the same key arrives again.
using DownloaderValueMap = std::map<std::string, std::string>;

// The first state in which the downloader has registered its files ("正在下载...").
inline constexpr std::int32_t kFilesRegisteredState = 14;

// Stores one report line into the map (lines without "[", "]" or "=" are ignored). Percentages,
// remaining and total bytes are dropped while the last "P2PState" stored is below
// kFilesRegisteredState: before that the downloader counts nothing, so the bar, the size label
// and the snapshot keep what they showed.
void StoreReportLine(DownloaderValueMap& values, std::string_view line);

enum ErrorKind : std::int32_t {
  kNoError = 0,
  kDiskFull = 1,
  kOpenFile = 2,
  kSetFileSize = 3,
  kWriteFile = 4,
  kDownloadTorrent = 5,
  kDownloadSeed = 6,
  kReadSeed = 7,
};

struct DownloaderStatus {
  float downloadSpeed = 0;  // kB/s
  float uploadSpeed = 0;
  std::uint64_t remainingBytes = 0;
  std::uint64_t totalBytes = 0;
  float downloadedPercent = 0;
  float completePercent = 0;
  float verifyPercent = 0;
  std::int32_t state = 0;
  std::int32_t errorKind = kNoError;
  std::int32_t errorCode = 0;
  std::string fileName;
  std::string errorFile;
  // A percentage sent once the files were registered has arrived: the figures above mean
  // something (see StoreReportLine).
  bool figuresKnown = false;
};

// Free bytes for the user on the drive of a directory; nullopt when the system cannot tell.
using FreeSpaceFunction = std::function<std::optional<std::uint64_t>(const std::string&)>;

// Refreshes `status` from every key present in the map. `fileNameWanted` is cleared once a real
// file name (not ":") arrived; `targetDirectory` is where free space is checked for "WriteFile".
void RefreshStatus(const DownloaderValueMap& values, const std::string& targetDirectory,
                   const FreeSpaceFunction& freeSpace, DownloaderStatus& status,
                   bool& fileNameWanted);

// The status line's text for a downloader state, and for an error kind ("" for none).
std::string_view StateText(std::int32_t state);
std::string_view ErrorText(std::int32_t kind);

// The last 10 download speed samples; the average starts at 0 and reaches the true rate after 10.
class SpeedHistory {
 public:
  void Clear();
  void Add(float sample);
  float Average() const;

 private:
  std::array<float, 10> samples_{};
  std::size_t next_ = 0;
};

struct RemainingTime {
  std::string text;           // "HH:MM:SS" or "不确定"
  std::uint32_t seconds = 0;  // 0 when the speed is too low to tell
};
RemainingTime RemainingTimeText(float averageSpeed, std::uint64_t remainingBytes);

// "大小:%.2f MB".
std::string SizeLabel(std::uint64_t totalBytes);

// "下载: %.2fkB/s  剩余时间: %s (%.2f%%)".
std::string DownloadingText(float averageSpeed, const std::string& timeText, float percent);

// What one poll of a running job shows and does, before any quit was sent.
struct PollFlags {
  bool quitSent = false;
  bool failed = false;
  bool sizeShown = false;
};
struct PollResult {
  std::string message;                // the status line ("" empties it)
  std::optional<int> overallPercent;  // the per-patch percent for the overall bar
  bool sendQuit = false;
  std::optional<std::string> sizeLabel;
  // State 14 with its figures known: the figures below go to the progress snapshot. Until they
  // are known, state 14 shows its own text and nothing moves.
  bool downloading = false;
  float averageSpeed = 0;
  RemainingTime remaining;
};
PollResult DescribePoll(const DownloaderStatus& status, SpeedHistory& speeds, PollFlags& flags);

// Overall percent with `percent` of patch `index` of `count` done, truncated and unclamped.
std::int32_t OverallPercent(int index, int count, double percent);

}  // namespace downloader
