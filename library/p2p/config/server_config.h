// The server configuration file: text lines of name "=" value, which may change parts of the
// configuration record at run time. Parsing works on the file's bytes; applying on a record.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "p2p/config/config_record.h"

namespace p2p {

// Every name the file may set; absent ones leave the record as it is.
struct ServerConfig {
  std::optional<int> maxUploadConnNum;
  std::optional<int> maxDownloadConnNum;
  std::optional<int> maxNetworkConnNum;
  std::optional<int> eruptConnectNum;
  std::optional<int> maxWaitTime;
  std::optional<int> maxTryTime;
  std::optional<int> getPeerListIntervalSecond;
  std::optional<int> stateReportIntervalPercent;
  std::optional<int> cleanupPeerIntervalSecond;
  std::optional<int> uploadThreadNum;
  std::optional<int> maxWaitTask;
  std::optional<int> httpDownloadThreadNum;
  std::optional<int> uploadBandLimitSecond;
  std::optional<int> downloadBandLimitSecond;
  std::optional<int> isUpdaterInfoFolderHidden;
  std::optional<int> deleteDownloadInfo;
  std::optional<int> usingUPnP;
  std::optional<int> updateConfigIntervalSecond;
  std::optional<std::vector<CdnServer>> cdnList;
  std::optional<std::vector<std::string>> httpList;
  std::optional<int> reportMask;
  std::optional<int> reportEnable;
  std::optional<std::string> ipDnsPickerUrl;
};

// Each line is split at its first "=" and both sides trimmed; integers are read as "%d" reads
// them (an unreadable one is left out). Unknown names and lines without "=" are skipped; a name
// given twice takes its last value.
//
// Lists are ours to spell: "HttpList" is URLs separated by "|"; "CDNList" is entries separated
// by "|", each a URL optionally followed by blanks and its weight ("http://cdn1/ 10"; weight 1
// when missing or unreadable).
ServerConfig ParseServerConfig(std::string_view bytes);

// Writes the values present into the record. A "CDNList" sets the CDN-changed flag.
void ApplyServerConfig(const ServerConfig& config, ConfigRecord& record);

}  // namespace p2p
