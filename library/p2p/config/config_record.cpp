#include "p2p/config/config_record.h"

namespace p2p {

ConfigRecord MakeConfigRecord(const StartParams& params) {
  ConfigRecord record;
  record.params = params;
  record.maxUploadConnNum = params.maxUploadNum;
  record.maxDownloadConnNum = params.maxDownloadNum;
  record.stateReportIntervalPercent = params.reportPercentInterval;
  record.uploadThreadNum = params.p2pUploadThread;
  record.maxWaitTask = params.p2pUploadListSize;
  record.httpDownloadThreadNum = params.httpThread;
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

}  // namespace p2p
