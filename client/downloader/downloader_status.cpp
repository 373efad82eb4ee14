#include "downloader/downloader_status.h"

#include <cstdio>
#include <sstream>
#include <utility>

#include "base/interactive/report_line.h"
#include "os/process.h"

namespace downloader {

namespace {

// The downloader takes any argument of two or more characters that starts with "-" for the next
// option, quoted or not: such a value would end the option it belongs to and start another.
bool ReadsAsOption(std::string_view value) {
  return value.size() >= 2 && value.front() == '-';
}

// A value quoted by the Windows rules where it needs it, so that blanks and quotes in it cannot
// split it into further options. An empty value is written as nothing: the option then has no
// value on the downloader's side, and the downloader keeps its default.
std::string Value(std::string_view value) {
  return value.empty() ? std::string() : os::QuoteWindowsArgument(value);
}

// The directory is always enclosed in double quotes. Without blanks or quotes in it,
// QuoteWindowsArgument leaves it bare; enclosing it is then safe because its trailing
// backslashes, the only ones that could escape the closing quote, are already gone.
std::string QuotedDirectory(std::string_view dir) {
  std::string quoted = os::QuoteWindowsArgument(dir);
  if (quoted.front() != '"') quoted = '"' + quoted + '"';
  return quoted;
}

}  // namespace

bool BuildDownloaderArguments(const DownloaderOptions& options, std::string& text) {
  text.clear();
  const std::size_t slash = options.descriptionUrl.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string httpUrl = options.descriptionUrl.substr(0, slash);
  const std::string torrent = options.descriptionUrl.substr(slash + 1);
  // Not needed for the quoting any more, but the downloader has always been given the folder so.
  std::string dir = options.targetDirectory;
  while (!dir.empty() && dir.back() == '\\')
    dir.pop_back();
  for (const std::string_view value : {std::string_view(dir), std::string_view(httpUrl),
                                       std::string_view(torrent), std::string_view(options.mode)}) {
    if (ReadsAsOption(value)) return false;
  }
  text = "-Dir " + QuotedDirectory(dir) + " -HttpUrl " + Value(httpUrl) + " -Torrent " +
         Value(torrent) + " -Mode " + Value(options.mode) + " -HttpThread " +
         std::to_string(options.HttpThread) + " -P2PUploadThread " +
         std::to_string(options.P2PUploadThread) + " -P2PUploadListSize " +
         std::to_string(options.P2PUploadListSize) + " -DownloadLimit " +
         std::to_string(options.DownloadLimit) + " -UploadLimit " +
         std::to_string(options.UploadLimit);
  if (options.DeleteDownloadInfo) text += " -DeleteDownloadInfo";
  return true;
}

namespace {

// Decimal stream extraction into the field's type; a value that does not read leaves the field.
template <typename T>
void ReadValue(const DownloaderValueMap& values, const char* key, T& field) {
  const auto it = values.find(key);
  if (it == values.end()) return;
  std::istringstream in(it->second);
  T read{};
  if (in >> read) field = read;
}

// Until the downloader has registered its files it has nothing to count, and its reports say
// 100 % of 0 bytes: these keys are worth reading only from then on.
bool NeedsRegisteredFiles(std::string_view key) {
  return key == "Percentage" || key == "PercentageDownloaded" || key == "CurUpdatePercentage" ||
         key == "IncompleteByte" || key == "TotalByte";
}

}  // namespace

void StoreReportLine(DownloaderValueMap& values, std::string_view line) {
  auto value = base::ParseReportLine(line);
  if (!value) return;
  if (NeedsRegisteredFiles(value->key)) {
    // Lines are stored in the order they came, so the map holds the state the downloader was in
    // when it sent this figure: a "stat" answer names its state before its figures, and the
    // downloader reports each new state when it enters it.
    std::int32_t state = -1;
    ReadValue(values, "P2PState", state);
    if (state < kFilesRegisteredState) return;
  }
  values[value->key] = std::move(value->value);
}

void RefreshStatus(const DownloaderValueMap& values, const std::string& targetDirectory,
                   const FreeSpaceFunction& freeSpace, DownloaderStatus& status,
                   bool& fileNameWanted) {
  ReadValue(values, "DownloadBandWidth", status.downloadSpeed);
  ReadValue(values, "UploadBandWidth", status.uploadSpeed);
  ReadValue(values, "IncompleteByte", status.remainingBytes);
  ReadValue(values, "TotalByte", status.totalBytes);
  ReadValue(values, "PercentageDownloaded", status.downloadedPercent);
  ReadValue(values, "Percentage", status.completePercent);
  ReadValue(values, "VerifyPercentage", status.verifyPercent);
  ReadValue(values, "P2PState", status.state);
  ReadValue(values, "ErrorCode", status.errorCode);
  status.figuresKnown = values.count("PercentageDownloaded") != 0;
  if (auto it = values.find("FileName"); it != values.end() && it->second != ":") {
    status.fileName = it->second;
    fileNameWanted = false;
  }
  if (auto it = values.find("ErrorFile"); it != values.end()) status.errorFile = it->second;
  if (auto it = values.find("Error"); it != values.end()) {
    const std::string& error = it->second;
    if (error == "WriteFile") {
      const auto free = freeSpace ? freeSpace(targetDirectory) : std::nullopt;
      status.errorKind = free && *free < status.remainingBytes ? kDiskFull : kWriteFile;
    } else if (error == "OpenFile") {
      status.errorKind = kOpenFile;
    } else if (error == "SetFileSize") {
      status.errorKind = kSetFileSize;
    } else if (error == "ReadSeed") {
      status.errorKind = kReadSeed;
    } else if (error == "DownloadTorrent") {
      status.errorKind = kDownloadTorrent;
    } else if (error == "DownloadSeed") {
      status.errorKind = kDownloadSeed;
    }
  }
}

std::string_view StateText(std::int32_t state) {
  switch (state) {
    case 0:
      return "程序初始化...";
    case 3:
      return "初始化P2P网络...";
    case 4:
      return "P2P网络初始化错误";
    case 6:
      return "获取种子MD5失败";
    case 7:
      return "检查版本信息...";
    case 8:
      return "下载更新文件列表...";
    case 10:
      return "分析文件列表";
    case 12:
      return "扫描本地文件信息...";
    case 13:
      return "分析文件列表失败";
    case 14:
      return "正在下载...";
    case 15:
      return "下载完成！";
    case 16:
      return "退出程序";
    default:
      return "";
  }
}

std::string_view ErrorText(std::int32_t kind) {
  switch (kind) {
    case kDiskFull:
      return "硬盘空间不够，请清理硬盘。";
    case kWriteFile:
      return "文件写入错误，请确保修复目录的客户端不在运行中。";
    case kDownloadTorrent:
      return "下载任务配置文件失败，请确保网络通畅。";
    case kDownloadSeed:
      return "下载任务验证信息失败，请确保网络通畅。";
    default:
      return "";
  }
}

void SpeedHistory::Clear() {
  samples_.fill(0);
  next_ = 0;
}

void SpeedHistory::Add(float sample) {
  samples_[next_] = sample;
  next_ = (next_ + 1) % samples_.size();
}

float SpeedHistory::Average() const {
  float sum = 0;
  for (float sample : samples_)
    sum += sample / 10;
  return sum;
}

RemainingTime RemainingTimeText(float averageSpeed, std::uint64_t remainingBytes) {
  RemainingTime result;
  if (averageSpeed <= 0.1f) {
    result.text = "不确定";
    return result;
  }
  const double seconds = static_cast<double>(remainingBytes) / (averageSpeed * 1000.0);
  // Beyond the 32-bit range the hour limit below applies anyway.
  result.seconds = seconds >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(seconds);
  const std::uint32_t hours = result.seconds / 3600;
  if (hours > 99) {
    result.text = "不确定";
    return result;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", hours, result.seconds / 60 % 60,
                result.seconds % 60);
  result.text = text;
  return result;
}

std::string SizeLabel(std::uint64_t totalBytes) {
  char text[64];
  std::snprintf(text, sizeof text, "大小:%.2f MB",
                static_cast<double>(totalBytes) * 0.0009765625 * 0.0009765625);
  return text;
}

std::string DownloadingText(float averageSpeed, const std::string& timeText, float percent) {
  char text[256];
  std::snprintf(text, sizeof text, "下载: %.2fkB/s  剩余时间: %s (%.2f%%)",
                static_cast<double>(averageSpeed), timeText.c_str(), static_cast<double>(percent));
  return text;
}

PollResult DescribePoll(const DownloaderStatus& status, SpeedHistory& speeds, PollFlags& flags) {
  PollResult result;
  if (status.state == 15) {
    result.overallPercent = 100;
    result.sendQuit = true;
    flags.quitSent = true;
  } else if (status.state == 14 && status.figuresKnown) {
    speeds.Add(status.downloadSpeed);
    result.downloading = true;
    result.averageSpeed = speeds.Average();
    result.remaining = RemainingTimeText(result.averageSpeed, status.remainingBytes);
    result.message =
        DownloadingText(result.averageSpeed, result.remaining.text, status.downloadedPercent);
    result.overallPercent = static_cast<int>(status.downloadedPercent);
  } else if (status.state < 18) {
    result.message += StateText(status.state);
  }
  if (status.errorKind != kNoError) {
    result.message += ErrorText(status.errorKind);
    result.sendQuit = true;
    flags.quitSent = true;
    flags.failed = true;
  }
  if (!flags.sizeShown && status.totalBytes != 0) {
    result.sizeLabel = SizeLabel(status.totalBytes);
    flags.sizeShown = true;
  }
  return result;
}

std::int32_t OverallPercent(int index, int count, double percent) {
  if (count < 1) count = 1;
  const double share = 100.0 / count;
  return static_cast<std::int32_t>(share * index + share * percent / 100.0);
}

}  // namespace downloader
