/*
 * Builds the configuration record from the parsed start-up options and merges the two lists of
 * HTTP base URLs. Both functions work only on the values passed in and keep no state of their own.
 */
#include "p2p/config/config_record.h"

#include <algorithm>

namespace p2p {

ConfigRecord MakeConfigRecord(const StartParams& params) {
  ConfigRecord record;
  record.params = params;
  record.maxUploadConnNum = params.maxUploadNum;
  record.maxDownloadConnNum = params.maxDownloadNum;
  record.stateReportIntervalPercent = params.reportPercentInterval;
  record.uploadThreadNum = params.p2pUploadThread;
  record.maxWaitTask = params.p2pUploadListSize;
  // The thread count is clamped to 0..kMaxHttpThreads, so an "HttpThread" of 100 gives 32 threads
  // and -3 gives none.
  record.httpDownloadThreadNum = BoundHttpThreads(params.httpThread);
  record.uploadBandLimitSecond = params.uploadLimit;
  record.downloadBandLimitSecond = params.downloadLimit;
  record.isUpdaterInfoFolderHidden = params.infoFolderHidden;
  record.deleteDownloadInfo = params.deleteDownloadInfo;
  record.usingUPnP = params.usingUPnP;
  record.reportEnable = params.httpReport != 0;
  record.tcpListenPort = params.localTcp;
  record.udpPort = params.localUdp;
  return record;
}

std::vector<std::string> HttpBaseUrls(const ConfigRecord& record) {
  std::vector<std::string> urls = record.params.httpUrls;
  for (const std::string& url : record.httpList) {
    // The linear search keeps the option's order and adds only the HttpList URLs not yet present.
    // Options {"a","b"} and HttpList {"b","c"} give {"a","b","c"}.
    if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(url);
  }
  return urls;
}

}  // namespace p2p
