/*
 * Reads the downloader's start-up options from the argument vector into a StartParams and keeps
 * each default where an option is missing or unreadable. FindOption locates the first "-name" and
 * returns the arguments after it up to the next one that ends the values. The int, text and flag
 * readers all build on FindOption. Separate helpers normalize the download directory and the
 * postfix, and DefaultStartParams fills the values that depend on the process.
 */
#include "p2p/config/start_params.h"

#include <algorithm>
#include <span>

#include "base/c_scan.h"

namespace p2p {

namespace {

using Values = std::span<const std::string>;

bool EndsValues(const std::string& arg) {
  // A lone "-" counts as a value, not as an option. In "-HttpUrl a - b -Dir x" the values of
  // HttpUrl are "a", "-" and "b".
  return arg.size() >= 2 && arg[0] == '-';
}

// The values of the first "-name"; nullopt when the option is absent.
std::optional<Values> FindOption(const std::vector<std::string>& args, std::string_view name) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only exact, case-sensitive names match, because the length must be the name's plus one:
    // "-Dir" matches Dir, but "-dir" and "-DirX" do not.
    if (arg.size() != name.size() + 1 || arg[0] != '-' || arg.compare(1, name.size(), name) != 0)
      continue;
    std::size_t end = i + 1;
    while (end < args.size() && !EndsValues(args[end]))
      ++end;
    // The span points into args, so it is valid only while args lives unchanged. An option with no
    // values gives an empty span, not nullopt.
    return Values(args.data() + i + 1, end - i - 1);
  }
  return std::nullopt;
}

// The first value read as "%d" reads it; nullopt when the option is absent, has no value or the
// value holds no number.
std::optional<int> IntOption(const std::vector<std::string>& args, std::string_view name) {
  const auto values = FindOption(args, name);
  if (!values || values->empty()) return std::nullopt;
  std::string_view text = values->front();
  return base::ScanInt(text);
}

std::optional<std::string> TextOption(const std::vector<std::string>& args, std::string_view name) {
  const auto values = FindOption(args, name);
  if (!values || values->empty()) return std::nullopt;
  return values->front();
}

bool FlagOption(const std::vector<std::string>& args, std::string_view name) {
  // A flag counts as set even when values follow it.
  return FindOption(args, name).has_value();
}

// KB/s clamped, stored as bytes/s.
std::uint32_t LimitBytes(int kilobytes, int low, int high) {
  // The value is clamped before the multiplication. The highest result, 1048576 * 1024 = 2^30,
  // fits in 32 bits, and "UploadLimit 1" becomes 3 KB/s, which is 3072 bytes/s.
  return static_cast<std::uint32_t>(std::clamp(kilobytes, low, high)) * 1024u;
}

}  // namespace

StartParams DefaultStartParams(int processId, unsigned randomValue) {
  StartParams params;
  params.dir = std::to_string(processId) + "\\";
  // randomValue % 9587 lies in 0..9586, so the default port is in 10000..19586.
  params.localUdp = static_cast<int>(10000 + randomValue % 9587);
  return params;
}

std::string NormalizeDownloadDir(std::string_view value) {
  constexpr std::string_view kTrimmed = " \t\r\n\"";
  const std::size_t first = value.find_first_not_of(kTrimmed);
  // When every character is trimmed, the value becomes empty, and the result is a lone "\".
  value = first == std::string_view::npos
              ? std::string_view()
              : value.substr(first, value.find_last_not_of(kTrimmed) - first + 1);
  std::string dir;
  for (char c : value) {
    const bool separator = c == '\\' || c == '/';
    // A separator that follows a "\" already written is dropped, so runs collapse: " \"D:/x//y\" "
    // gives "D:\x\y\".
    if (separator && !dir.empty() && dir.back() == '\\') continue;
    dir.push_back(separator ? '\\' : c);
  }
  // Empty input yields "\" alone. Otherwise a missing final backslash is added.
  if (dir.empty() || dir.back() != '\\') dir.push_back('\\');
  return dir;
}

std::string SanitizePostfix(std::string_view value) {
  std::string postfix(value);
  for (char& c : postfix) {
    // Each of the nine listed characters is replaced one for one, so the length stays the same:
    // "a:b" gives "a-b".
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '-';
  }
  return postfix;
}

void ParseStartOptions(const std::vector<std::string>& args, StartParams& params) {
  if (auto dir = TextOption(args, "Dir")) params.dir = NormalizeDownloadDir(*dir);
  if (auto postfix = TextOption(args, "Postfix")) params.postfix = SanitizePostfix(*postfix);
  // A port outside 1..65535 leaves the field unchanged: 0 for TCP, the random default for UDP.
  if (auto port = IntOption(args, "LocalTcp"); port && *port >= 1 && *port <= 65535)
    params.localTcp = *port;
  if (auto port = IntOption(args, "LocalUdp"); port && *port >= 1 && *port <= 65535)
    params.localUdp = *port;
  if (auto limit = IntOption(args, "UploadLimit"))
    params.uploadLimit = LimitBytes(*limit, 3, 1048576);
  if (auto limit = IntOption(args, "DownloadLimit"))
    params.downloadLimit = LimitBytes(*limit, 10, 1048576);
  if (auto text = TextOption(args, "UPnPText")) params.upnpText = *text;
  if (FlagOption(args, "NotUsingUPnP")) params.usingUPnP = false;
  if (auto n = IntOption(args, "HttpThread")) params.httpThread = *n;
  // HttpUrl keeps all of its values, whereas the text options keep only the first.
  if (auto urls = FindOption(args, "HttpUrl"); urls && !urls->empty())
    params.httpUrls.assign(urls->begin(), urls->end());
  if (auto n = IntOption(args, "P2PUploadThread")) params.p2pUploadThread = *n;
  if (auto n = IntOption(args, "P2PUploadListSize")) params.p2pUploadListSize = *n;
  if (auto torrent = TextOption(args, "Torrent")) params.torrent = *torrent;
  if (FlagOption(args, "DeleteDownloadInfo")) params.deleteDownloadInfo = true;
  if (FlagOption(args, "OnlyLocalConfig")) params.onlyLocalConfig = true;
  if (auto n = IntOption(args, "ReportPercentInterval"))
    params.reportPercentInterval = std::clamp(*n, 1, 100);
  if (FlagOption(args, "InfoFolderHidden")) params.infoFolderHidden = true;
  // The level is capped only from above, so negative values pass through.
  if (auto n = IntOption(args, "OutInfoLevel")) params.outInfoLevel = std::min(*n, 6);
  if (auto n = IntOption(args, "LogLevel")) params.logLevel = *n;
  if (auto n = IntOption(args, "MaxUploadNum")) params.maxUploadNum = *n;
  if (auto n = IntOption(args, "MaxDownloadNum")) params.maxDownloadNum = *n;
  if (auto id = TextOption(args, "id")) params.id = *id;
  if (auto mode = TextOption(args, "Mode")) {
    // Mode "download" also sets httpReport to 1. "HttpReport" is read later, so an explicit value
    // of that option wins. An unrecognized mode keeps kUpdate.
    if (*mode == "download") {
      params.mode = DownloadMode::kDownload;
      params.httpReport = 1;
    } else if (*mode == "update") {
      params.mode = DownloadMode::kUpdate;
    } else if (*mode == "repair") {
      params.mode = DownloadMode::kRepair;
    }
  }
  if (auto n = IntOption(args, "Fsys")) params.fsys = *n;
  if (auto n = IntOption(args, "ShowDumpDlg")) params.showDumpDlg = *n;
  if (auto n = IntOption(args, "HttpReport")) params.httpReport = *n;
  if (FlagOption(args, "GenerateDownloadInfo")) params.generateDownloadInfo = true;
  // Port 0 or one beyond 65535 could not be connected to; the console stays the channel then.
  if (auto port = IntOption(args, "InteractivePort"); port && *port >= 1 && *port <= 65535)
    params.interactivePort = static_cast<std::uint16_t>(*port);
  if (auto n = IntOption(args, "MaxOldLog")) params.maxOldLog = *n;
}

}  // namespace p2p
