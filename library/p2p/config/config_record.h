// The downloader's configuration: the start-up options, the fixed parameters, and what the
// server configuration file and the "set" command may change later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "p2p/config/start_params.h"

namespace p2p {

// The most HTTP download threads, whoever asks for more (the options, the server configuration,
// "set httpdtn"): each holds a connection to a mirror and a part buffer.
inline constexpr int kMaxHttpThreads = 32;
// A thread count within 0..kMaxHttpThreads.
constexpr int BoundHttpThreads(int count) {
  return count < 0 ? 0 : count > kMaxHttpThreads ? kMaxHttpThreads : count;
}

// A CDN server of the server configuration's "CDNList".
struct CdnServer {
  std::string url;
  int factor = 1;  // the server's weight
};

struct ConfigRecord {
  StartParams params;
  std::string currentDir;  // the program's current directory, ending in "/"
  std::string hostName;

  // Fixed parameters (no option sets them).
  int version = 27233;
  std::uint64_t maxPendingBytes = 134217728;  // most buffered, unwritten part data
  bool loadServerConfig = true;
  int reportMask = -1;                  // the default selection of diagnosis sections
  std::vector<std::string> trackerIps;  // from the torrent file
  std::vector<int> trackerPorts;

  // Values the server configuration file may change (defaults from the options or fixed).
  int maxUploadConnNum = 20;
  int maxDownloadConnNum = 256;
  int maxNetworkConnNum = 512;
  int eruptConnectNum = 5;
  int maxWaitTime = 1;
  int maxTryTime = 10;
  int getPeerListIntervalSecond = 3;
  int stateReportIntervalPercent = 5;
  int cleanupPeerIntervalSecond = 1;
  int uploadThreadNum = 10;
  int maxWaitTask = 10;
  int httpDownloadThreadNum = 4;
  std::uint32_t uploadBandLimitSecond = 131072;    // bytes/s
  std::uint32_t downloadBandLimitSecond = 262144;  // bytes/s
  bool isUpdaterInfoFolderHidden = false;
  bool deleteDownloadInfo = false;
  bool usingUPnP = true;
  int updateConfigIntervalSecond = 60;
  std::vector<CdnServer> cdnList;
  bool cdnChanged = false;
  std::vector<std::string> httpList;
  bool reportEnable = true;
  std::string ipDnsPickerUrl;

  // Filled by later stages: the torrent names the server configuration file; the peer listener,
  // the tracker socket and the tracker's answer replace the ports and the main server.
  std::string serverConfigPath;
  int tcpListenPort = 0;
  int udpPort = 0;
  std::string mainServerIp;
  int mainServerPort = 0;
};

// The record for these options: the copy of the options and every value derived from them.
ConfigRecord MakeConfigRecord(const StartParams& params);

// The HTTP base URLs the torrent, the seed and the server configuration come from: the "HttpUrl"
// option's, then the server configuration's "HttpList", each once.
std::vector<std::string> HttpBaseUrls(const ConfigRecord& record);

}  // namespace p2p
