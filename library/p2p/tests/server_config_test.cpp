/*
 * Checks that ParseServerConfig reads a settings text and that ApplyServerConfig writes what it
 * read onto a ConfigRecord. The record comes either from MakeConfigRecord over default start
 * parameters or from default construction, and the two calls are always made in that order. The
 * tests cover setting every known name, leaving the record alone for lines that cannot be used,
 * bounding the HTTP thread count, and letting later lines override earlier ones.
 */
#include "p2p/config/server_config.h"

#include <gtest/gtest.h>

#include "p2p/config/config_record.h"

namespace {

using p2p::ConfigRecord;

TEST(ServerConfig, ParsesEveryNameAndAppliesIt) {
  // The text mixes CRLF and LF endings and pads one name and value with blanks, so parsing must
  // trim around the equals sign and drop a trailing carriage return for 30 and 200 to be read.
  const std::string file =
      "MaxUploadConnNum=30\r\n"
      "  MaxDownloadConnNum = 200 \n"
      "MaxNetworkConnNum=600\n"
      "EruptConnectNum=7\n"
      "MaxWaitTime=2\n"
      "MaxTryTime=11\n"
      "GetPeerListIntervalSecond=4\n"
      "StateReportIntervalPercent=9\n"
      "CleanupPeerIntervalSecond=3\n"
      "UploadThreadNum=5\n"
      "MaxWaitTask=14\n"
      "HttpDownloadThreadNum=8\n"
      "UploadBandLimitSecond=65536\n"
      "DownloadBandLimitSecond=1048576\n"
      "IsUpdaterInfoFolderHidden=1\n"
      "DeleteDownloadInfo=1\n"
      "UsingUPnP=0\n"
      "UpdateConfigIntervalSecond=120\n"
      "CDNList=http://cdn1.example/ 10|http://cdn2.example/\n"
      "HttpList=http://h1.example/a | http://h2.example/b\n"
      "ReportMask=12\n"
      "ReportEnable=0\n"
      "IPDNSPickerURL=\"http://pick.example/q?a=1\"\n";
  ConfigRecord record = p2p::MakeConfigRecord(p2p::DefaultStartParams(1, 0));
  p2p::ApplyServerConfig(p2p::ParseServerConfig(file), record);
  EXPECT_EQ(record.maxUploadConnNum, 30);
  EXPECT_EQ(record.maxDownloadConnNum, 200);
  EXPECT_EQ(record.maxNetworkConnNum, 600);
  EXPECT_EQ(record.eruptConnectNum, 7);
  EXPECT_EQ(record.maxWaitTime, 2);
  EXPECT_EQ(record.maxTryTime, 11);
  EXPECT_EQ(record.getPeerListIntervalSecond, 4);
  EXPECT_EQ(record.stateReportIntervalPercent, 9);
  EXPECT_EQ(record.cleanupPeerIntervalSecond, 3);
  EXPECT_EQ(record.uploadThreadNum, 5);
  EXPECT_EQ(record.maxWaitTask, 14);
  EXPECT_EQ(record.httpDownloadThreadNum, 8);
  EXPECT_EQ(record.uploadBandLimitSecond, 65536u);
  EXPECT_EQ(record.downloadBandLimitSecond, 1048576u);
  EXPECT_TRUE(record.isUpdaterInfoFolderHidden);
  EXPECT_TRUE(record.deleteDownloadInfo);
  EXPECT_FALSE(record.usingUPnP);
  EXPECT_EQ(record.updateConfigIntervalSecond, 120);
  // CDN entries are split at '|', each a URL with an optional factor after a blank; the second
  // entry has no factor and gets 1.
  ASSERT_EQ(record.cdnList.size(), 2u);
  EXPECT_EQ(record.cdnList[0].url, "http://cdn1.example/");
  EXPECT_EQ(record.cdnList[0].factor, 10);
  EXPECT_EQ(record.cdnList[1].url, "http://cdn2.example/");
  EXPECT_EQ(record.cdnList[1].factor, 1);
  // Applying a CDN list also raises cdnChanged; LeavesWhatItDoesNotSet shows it stays false when
  // no CDNList line is used.
  EXPECT_TRUE(record.cdnChanged);
  // HttpList entries are split at '|' and the blanks around each entry are trimmed.
  EXPECT_EQ(record.httpList,
            (std::vector<std::string>{"http://h1.example/a", "http://h2.example/b"}));
  EXPECT_EQ(record.reportMask, 12);
  EXPECT_FALSE(record.reportEnable);
  // The surrounding double quotes are removed from the value.
  EXPECT_EQ(record.ipDnsPickerUrl, "http://pick.example/q?a=1");  // split at the first "="
}

TEST(ServerConfig, LeavesWhatItDoesNotSet) {
  ConfigRecord before = p2p::MakeConfigRecord(p2p::DefaultStartParams(1, 0));
  before.maxUploadConnNum = 33;
  ConfigRecord after = before;
  // Every line here is ignored: a comment, an unknown name, a non-numeric value, a line without
  // '=', an empty name, and a final name with neither '=' nor newline.
  p2p::ApplyServerConfig(p2p::ParseServerConfig("# comment\n"
                                                "Unknown=5\n"
                                                "MaxUploadConnNum=many\n"  // unreadable
                                                "no equals sign\n"
                                                "=7\n"
                                                "MaxTryTime"),
                         after);
  // The unreadable value leaves the earlier 33 in place instead of resetting it.
  EXPECT_EQ(after.maxUploadConnNum, 33);
  EXPECT_EQ(after.maxTryTime, before.maxTryTime);
  EXPECT_FALSE(after.cdnChanged);
  EXPECT_TRUE(after.cdnList.empty());
}

TEST(ServerConfig, TheHttpThreadCountStaysWithinItsBound) {
  // Values above kMaxHttpThreads are lowered to it and negative ones raised to 0, while 32 passes
  // unchanged.
  const struct {
    const char* line;
    int threads;
  } cases[] = {{"HttpDownloadThreadNum=100000", p2p::kMaxHttpThreads},
               {"HttpDownloadThreadNum=-5", 0},
               {"HttpDownloadThreadNum=32", 32}};
  for (const auto& c : cases) {
    // A default-constructed record is enough, since only the thread count is checked.
    ConfigRecord record;
    p2p::ApplyServerConfig(p2p::ParseServerConfig(c.line), record);
    EXPECT_EQ(record.httpDownloadThreadNum, c.threads) << c.line;
  }
  // MakeConfigRecord bounds the httpThread start parameter the same way, taking 5000 down to
  // kMaxHttpThreads.
  p2p::StartParams params = p2p::DefaultStartParams(1, 0);
  params.httpThread = 5000;
  EXPECT_EQ(p2p::MakeConfigRecord(params).httpDownloadThreadNum, p2p::kMaxHttpThreads);
}

TEST(ServerConfig, LastValueWinsAndEmptyListsClear) {
  ConfigRecord record;
  record.httpList = {"http://old/"};
  // The second MaxTryTime line overrides the first, and an HttpList with an empty value replaces
  // the old list with an empty one rather than being skipped.
  p2p::ApplyServerConfig(p2p::ParseServerConfig("MaxTryTime=3\nMaxTryTime=4\nHttpList=\n"), record);
  EXPECT_EQ(record.maxTryTime, 4);
  EXPECT_TRUE(record.httpList.empty());
}

}  // namespace
