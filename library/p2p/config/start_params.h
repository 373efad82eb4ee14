// The downloader's start-up options: "-" + name, followed by its values up to the next argument
// that starts with "-" and has at least two characters. Reading never fails: what is missing or
// unreadable keeps its default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace p2p {

enum class DownloadMode : int { kDownload = 0, kUpdate = 1, kRepair = 2 };

struct StartParams {
  std::string dir;      // "Dir": backslashes, ends in one; default "<pid>\"
  std::string postfix;  // "Postfix", with characters unfit for file names replaced by "-"
  int localTcp = 0;     // "LocalTcp", 1..65535 or 0
  int localUdp = 0;     // "LocalUdp", 1..65535; default drawn at random
  std::uint32_t uploadLimit = 131072;    // bytes/s ("UploadLimit" is given in KB/s)
  std::uint32_t downloadLimit = 262144;  // bytes/s ("DownloadLimit" is given in KB/s)
  std::string upnpText = "P2PUpdater";
  bool usingUPnP = true;  // "NotUsingUPnP" clears it
  int httpThread = 4;
  std::vector<std::string> httpUrls;
  int p2pUploadThread = 10;
  int p2pUploadListSize = 10;
  std::string torrent;
  bool deleteDownloadInfo = false;
  bool onlyLocalConfig = false;
  int reportPercentInterval = 5;  // 1..100
  bool infoFolderHidden = false;
  int outInfoLevel = 5;  // at most 6
  int logLevel = 5;
  int maxUploadNum = 20;
  int maxDownloadNum = 256;
  std::string id;
  DownloadMode mode = DownloadMode::kUpdate;
  int fsys = 1;
  int showDumpDlg = 0;
  int httpReport = 1;
  bool generateDownloadInfo = false;
  std::optional<std::uint16_t> interactivePort;  // absent: the console is the channel
  int maxOldLog = 10;
};

// The defaults that depend on the process: "Dir" is the process id and a backslash, "LocalUdp"
// 10000 + randomValue mod 9587.
StartParams DefaultStartParams(int processId, unsigned randomValue);

// Applies the options in `args` (the program's arguments without argv[0]) in the order of the
// option table. Only the first occurrence of an option counts.
void ParseStartOptions(const std::vector<std::string>& args, StartParams& params);

// The "Dir" rule: blanks, tabs, line ends and double quotes trimmed at both ends, every run of
// "\" and "/" made one "\", and a final "\" added when missing.
std::string NormalizeDownloadDir(std::string_view value);
// The "Postfix" rule: each of " * / : < > ? \ | becomes "-".
std::string SanitizePostfix(std::string_view value);

}  // namespace p2p
