/*
 * Turns the text of the server configuration file into a ServerConfig of optional values, then
 * copies the values that are present onto a ConfigRecord. The integer settings are found through a
 * table of names and member pointers, so one loop reads all of them. The two lists and the picker
 * URL have readers of their own. Parsing keeps nothing between calls, and applying touches only
 * the fields the file set.
 */
#include "p2p/config/server_config.h"

#include "base/c_scan.h"
#include "base/interactive/report_line.h"

namespace p2p {

namespace {

using base::TrimReportText;

std::optional<int> ReadInt(std::string_view value) {
  return base::ScanInt(value);
}

// Splits the text at each "|" and trims the pieces. Empty pieces are dropped, so "a||b|" gives
// {"a","b"} and a blank value gives an empty list.
std::vector<std::string_view> SplitBars(std::string_view text) {
  std::vector<std::string_view> items;
  while (!text.empty()) {
    const std::size_t bar = text.find('|');
    const std::string_view item = TrimReportText(text.substr(0, bar));
    if (!item.empty()) items.push_back(item);
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return items;
}

std::vector<CdnServer> ReadCdnList(std::string_view value) {
  std::vector<CdnServer> servers;
  for (std::string_view item : SplitBars(value)) {
    std::optional<std::string> url = base::ScanWord(item);
    // An entry whose URL cannot be read is skipped. An unreadable weight leaves the factor at its
    // default of 1.
    if (!url) continue;
    CdnServer server;
    server.url = std::move(*url);
    if (auto factor = base::ScanInt(item)) server.factor = *factor;
    servers.push_back(std::move(server));
  }
  return servers;
}

// Removes at most one quote from each end, and only where one is present: "\"x\"" and "\"x" both
// give x.
std::string WithoutQuotesAtEnds(std::string_view value) {
  if (!value.empty() && value.front() == '"') value.remove_prefix(1);
  if (!value.empty() && value.back() == '"') value.remove_suffix(1);
  return std::string(value);
}

struct IntName {
  std::string_view name;
  // A pointer to a member of ServerConfig, so the parse loop can write any listed field through
  // config.*field.
  std::optional<int> ServerConfig::*field;
};

// Every name here maps to an optional<int> field. A name missing from this table is read only if
// it is handled after the loop; otherwise it is skipped.
constexpr IntName kIntNames[] = {
    {"MaxUploadConnNum", &ServerConfig::maxUploadConnNum},
    {"MaxDownloadConnNum", &ServerConfig::maxDownloadConnNum},
    {"MaxNetworkConnNum", &ServerConfig::maxNetworkConnNum},
    {"EruptConnectNum", &ServerConfig::eruptConnectNum},
    {"MaxWaitTime", &ServerConfig::maxWaitTime},
    {"MaxTryTime", &ServerConfig::maxTryTime},
    {"GetPeerListIntervalSecond", &ServerConfig::getPeerListIntervalSecond},
    {"StateReportIntervalPercent", &ServerConfig::stateReportIntervalPercent},
    {"CleanupPeerIntervalSecond", &ServerConfig::cleanupPeerIntervalSecond},
    {"UploadThreadNum", &ServerConfig::uploadThreadNum},
    {"MaxWaitTask", &ServerConfig::maxWaitTask},
    {"HttpDownloadThreadNum", &ServerConfig::httpDownloadThreadNum},
    {"UploadBandLimitSecond", &ServerConfig::uploadBandLimitSecond},
    {"DownloadBandLimitSecond", &ServerConfig::downloadBandLimitSecond},
    {"IsUpdaterInfoFolderHidden", &ServerConfig::isUpdaterInfoFolderHidden},
    {"DeleteDownloadInfo", &ServerConfig::deleteDownloadInfo},
    {"UsingUPnP", &ServerConfig::usingUPnP},
    {"UpdateConfigIntervalSecond", &ServerConfig::updateConfigIntervalSecond},
    {"ReportMask", &ServerConfig::reportMask},
    {"ReportEnable", &ServerConfig::reportEnable},
};

// Writes the target only when the value is present. It serves ints, the URL vector and the string
// alike.
template <typename T>
void Copy(const std::optional<T>& from, T& to) {
  if (from) to = *from;
}

void CopyBool(const std::optional<int>& from, bool& to) {
  // Any nonzero number counts as true, so "2" or "-1" switch the setting on.
  if (from) to = *from != 0;
}

}  // namespace

ServerConfig ParseServerConfig(std::string_view bytes) {
  ServerConfig config;
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::string_view line = bytes.substr(0, lf);
    // The rest of the text is cut past the "\n" before any continue, so no line is read twice. A
    // last line without "\n" empties bytes and ends the loop.
    bytes = lf == std::string_view::npos ? std::string_view() : bytes.substr(lf + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = TrimReportText(line.substr(0, eq));
    const std::string_view value = TrimReportText(line.substr(eq + 1));
    bool known = false;
    for (const IntName& entry : kIntNames) {
      if (entry.name != name) continue;
      known = true;
      // An unreadable number leaves the field as it was. "MaxTryTime=5" followed by "MaxTryTime=x"
      // therefore keeps 5.
      if (auto number = ReadInt(value)) config.*entry.field = *number;
      break;
    }
    if (known) continue;
    if (name == "CDNList") {
      // A later "CDNList" replaces an earlier one entirely, even with an empty list.
      config.cdnList = ReadCdnList(value);
    } else if (name == "HttpList") {
      std::vector<std::string> urls;
      for (std::string_view url : SplitBars(value))
        urls.emplace_back(url);
      // An "HttpList" line with no URLs still sets an empty list, which ApplyServerConfig then
      // writes over the record's list.
      config.httpList = std::move(urls);
    } else if (name == "IPDNSPickerURL") {
      config.ipDnsPickerUrl = WithoutQuotesAtEnds(value);
    }
  }
  return config;
}

void ApplyServerConfig(const ServerConfig& config, ConfigRecord& record) {
  Copy(config.maxUploadConnNum, record.maxUploadConnNum);
  Copy(config.maxDownloadConnNum, record.maxDownloadConnNum);
  Copy(config.maxNetworkConnNum, record.maxNetworkConnNum);
  Copy(config.eruptConnectNum, record.eruptConnectNum);
  Copy(config.maxWaitTime, record.maxWaitTime);
  Copy(config.maxTryTime, record.maxTryTime);
  Copy(config.getPeerListIntervalSecond, record.getPeerListIntervalSecond);
  Copy(config.stateReportIntervalPercent, record.stateReportIntervalPercent);
  Copy(config.cleanupPeerIntervalSecond, record.cleanupPeerIntervalSecond);
  Copy(config.uploadThreadNum, record.uploadThreadNum);
  Copy(config.maxWaitTask, record.maxWaitTask);
  // The file's thread count goes through the same 0..32 bound as the start-up option.
  if (config.httpDownloadThreadNum)
    record.httpDownloadThreadNum = BoundHttpThreads(*config.httpDownloadThreadNum);
  // The file's number is stored as it stands in the record's bytes/s field. It is not multiplied
  // by 1024 as the start-up limits are.
  if (config.uploadBandLimitSecond)
    record.uploadBandLimitSecond = static_cast<std::uint32_t>(*config.uploadBandLimitSecond);
  if (config.downloadBandLimitSecond)
    record.downloadBandLimitSecond = static_cast<std::uint32_t>(*config.downloadBandLimitSecond);
  CopyBool(config.isUpdaterInfoFolderHidden, record.isUpdaterInfoFolderHidden);
  CopyBool(config.deleteDownloadInfo, record.deleteDownloadInfo);
  CopyBool(config.usingUPnP, record.usingUPnP);
  Copy(config.updateConfigIntervalSecond, record.updateConfigIntervalSecond);
  // The changed flag is set for every "CDNList" the file carries, even one equal to the current
  // list.
  if (config.cdnList) {
    record.cdnList = *config.cdnList;
    record.cdnChanged = true;
  }
  Copy(config.httpList, record.httpList);
  Copy(config.reportMask, record.reportMask);
  CopyBool(config.reportEnable, record.reportEnable);
  Copy(config.ipDnsPickerUrl, record.ipDnsPickerUrl);
}

}  // namespace p2p
