/*
 * Checks how DefaultStartParams and ParseStartOptions turn a launcher's argument list into
 * StartParams. Parse builds the defaults from two numbers and lets the options override them.
 * Option names must match exactly, and values follow until the next option. Numbers are
 * range-checked or clamped, an unreadable value keeps the default, and only the first of a
 * repeated option counts.
 */
#include "p2p/config/start_params.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using p2p::DownloadMode;
using p2p::StartParams;
using Args = std::vector<std::string>;

StartParams Parse(const Args& args) {
  // 4242 becomes the default directory "4242\" and 7 gives the default UDP port 10007, as Defaults
  // shows.
  StartParams params = p2p::DefaultStartParams(4242, 7);
  p2p::ParseStartOptions(args, params);
  return params;
}

TEST(StartParams, Defaults) {
  const StartParams p = Parse({});
  EXPECT_EQ(p.dir, "4242\\");
  EXPECT_EQ(p.localUdp, 10007);
  EXPECT_EQ(p.localTcp, 0);
  // Limits are held in bytes: 131072 and 262144 are 128 and 256 KB.
  EXPECT_EQ(p.uploadLimit, 131072u);
  EXPECT_EQ(p.downloadLimit, 262144u);
  EXPECT_EQ(p.upnpText, "P2PUpdater");
  EXPECT_TRUE(p.usingUPnP);
  EXPECT_EQ(p.httpThread, 4);
  EXPECT_TRUE(p.httpUrls.empty());
  EXPECT_EQ(p.p2pUploadThread, 10);
  EXPECT_EQ(p.p2pUploadListSize, 10);
  EXPECT_EQ(p.reportPercentInterval, 5);
  EXPECT_EQ(p.outInfoLevel, 5);
  EXPECT_EQ(p.logLevel, 5);
  EXPECT_EQ(p.maxUploadNum, 20);
  EXPECT_EQ(p.maxDownloadNum, 256);
  EXPECT_EQ(p.mode, DownloadMode::kUpdate);
  EXPECT_EQ(p.fsys, 1);
  EXPECT_EQ(p.showDumpDlg, 0);
  EXPECT_EQ(p.httpReport, 1);
  EXPECT_FALSE(p.interactivePort.has_value());
  EXPECT_EQ(p.maxOldLog, 10);
  EXPECT_EQ(p2p::DefaultStartParams(1, 9587 + 3).localUdp, 10003);  // 10000 + r mod 9587
}

TEST(StartParams, OptionRules) {
  const struct {
    // Ports outside 1 to 65535 are ignored and the default kept, so 0, 65536 and 70000 change
    // nothing; InteractivePort stays unset when it is out of range or has no value.
    const char* what;
    // Limits are read as kilobytes from a leading number, as %d reads it, so " 12kb" gives 12 *
    // 1024 = 12288; uploads are raised to at least 3 KB and downloads to at least 10 KB, both are
    // capped at 1048576 KB, and an unreadable value keeps the default.
    Args args;
    // ReportPercentInterval is clamped to 1 to 100 and OutInfoLevel capped at 6; "-5" reads as an
    // option and ends the values, so MaxUploadNum keeps 20. Mode accepts "repair" and "download",
    // any other word or no word leaves kUpdate, and an explicit -HttpReport 0 survives -Mode
    // download.
    std::function<bool(const StartParams&)> holds;
  } cases[] = {
      {"Dir rewritten",
       {"-Dir", "C:/Game//data"},
       [](auto& p) { return p.dir == "C:\\Game\\data\\"; }},
      {"Dir trimmed of quotes and blanks",
       {"-Dir", " \"D:\\\\x\\/y\\\"\t"},
       [](auto& p) { return p.dir == "D:\\x\\y\\"; }},
      {"Dir first value only", {"-Dir", "a", "b"}, [](auto& p) { return p.dir == "a\\"; }},
      {"Dir without value keeps default",
       {"-Dir", "-Torrent", "t"},
       [](auto& p) { return p.dir == "4242\\"; }},
      {"a lone dash is a value", {"-Dir", "-"}, [](auto& p) { return p.dir == "-\\"; }},
      {"Postfix sanitised",
       {"-Postfix", "a\"b*c/d:e<f>g?h\\i|j"},
       [](auto& p) { return p.postfix == "a-b-c-d-e-f-g-h-i-j"; }},
      {"LocalTcp 70000 ignored", {"-LocalTcp", "70000"}, [](auto& p) { return p.localTcp == 0; }},
      {"LocalTcp 0 ignored", {"-LocalTcp", "0"}, [](auto& p) { return p.localTcp == 0; }},
      {"LocalTcp taken", {"-LocalTcp", "65535"}, [](auto& p) { return p.localTcp == 65535; }},
      {"LocalUdp taken", {"-LocalUdp", "1"}, [](auto& p) { return p.localUdp == 1; }},
      {"LocalUdp 65536 ignored",
       {"-LocalUdp", "65536"},
       [](auto& p) { return p.localUdp == 10007; }},
      {"UploadLimit 1 -> 3 KB/s",
       {"-UploadLimit", "1"},
       [](auto& p) { return p.uploadLimit == 3072u; }},
      {"UploadLimit high clamped",
       {"-UploadLimit", "99999999"},
       [](auto& p) { return p.uploadLimit == 1048576u * 1024u; }},
      {"DownloadLimit 2000000 clamped",
       {"-DownloadLimit", "2000000"},
       [](auto& p) { return p.downloadLimit == 1073741824u; }},
      {"DownloadLimit 1 -> 10 KB/s",
       {"-DownloadLimit", "1"},
       [](auto& p) { return p.downloadLimit == 10240u; }},
      {"DownloadLimit unreadable keeps default",
       {"-DownloadLimit", "fast"},
       [](auto& p) { return p.downloadLimit == 262144u; }},
      {"limit as %d reads it",
       {"-UploadLimit", " 12kb"},
       [](auto& p) { return p.uploadLimit == 12288u; }},
      {"NotUsingUPnP flag", {"-NotUsingUPnP"}, [](auto& p) { return !p.usingUPnP; }},
      {"flag with values still a flag",
       {"-NotUsingUPnP", "0", "-DeleteDownloadInfo", "no"},
       [](auto& p) { return !p.usingUPnP && p.deleteDownloadInfo; }},
      {"other flags",
       {"-OnlyLocalConfig", "-InfoFolderHidden", "-GenerateDownloadInfo"},
       [](auto& p) {
         // Flags take no value: words after one are skipped and the flag is set anyway, and a flag
         // that is not given stays false.
         return p.onlyLocalConfig && p.infoFolderHidden && p.generateDownloadInfo &&
                !p.deleteDownloadInfo;
       }},
      {"HttpUrl takes every value",
       {"-HttpUrl", "http://a/x", "http://b/y", "-Torrent", "p.data"},
       [](auto& p) {
         // HttpUrl keeps every value up to the next option, while other options take only the
         // first; lower-case or extended names are not recognised, and quotes inside text values
         // are kept.
         return p.httpUrls == Args{"http://a/x", "http://b/y"} && p.torrent == "p.data";
       }},
      {"ReportPercentInterval 0 -> 1",
       {"-ReportPercentInterval", "0"},
       [](auto& p) { return p.reportPercentInterval == 1; }},
      {"ReportPercentInterval 500 -> 100",
       {"-ReportPercentInterval", "500"},
       [](auto& p) { return p.reportPercentInterval == 100; }},
      {"OutInfoLevel above 6 -> 6",
       {"-OutInfoLevel", "9"},
       [](auto& p) { return p.outInfoLevel == 6; }},
      {"OutInfoLevel 2", {"-OutInfoLevel", "2"}, [](auto& p) { return p.outInfoLevel == 2; }},
      {"negative number ends the values",
       {"-MaxUploadNum", "-5"},
       [](auto& p) { return p.maxUploadNum == 20; }},
      {"Mode without value", {"-Mode"}, [](auto& p) { return p.mode == DownloadMode::kUpdate; }},
      {"Mode repair", {"-Mode", "repair"}, [](auto& p) { return p.mode == DownloadMode::kRepair; }},
      {"Mode other word",
       {"-Mode", "fast"},
       [](auto& p) { return p.mode == DownloadMode::kUpdate; }},
      {"Mode download turns reports on",
       {"-HttpReport", "0", "-Mode", "download"},
       [](auto& p) { return p.mode == DownloadMode::kDownload && p.httpReport == 0; }},
      {"Mode download alone", {"-Mode", "download"}, [](auto& p) { return p.httpReport == 1; }},
      {"launcher's empty mode",
       {"-Mode", "-HttpThread", "4"},
       [](auto& p) { return p.mode == DownloadMode::kUpdate && p.httpThread == 4; }},
      {"repeated option: first counts",
       {"-HttpThread", "2", "-HttpThread", "9"},
       [](auto& p) { return p.httpThread == 2; }},
      {"names are exact",
       {"-dir", "x", "-HttpThreads", "9"},
       [](auto& p) { return p.dir == "4242\\" && p.httpThread == 4; }},
      {"quotes stay in texts", {"-id", "\"u 1\""}, [](auto& p) { return p.id == "\"u 1\""; }},
      {"InteractivePort",
       {"-InteractivePort", "40123"},
       [](auto& p) { return p.interactivePort == 40123; }},
      {"InteractivePort without value",
       {"-InteractivePort"},
       [](auto& p) { return !p.interactivePort; }},
      {"InteractivePort out of range",
       {"-InteractivePort", "0"},
       [](auto& p) { return !p.interactivePort; }},
      {"remaining integers",
       {"-P2PUploadThread", "6", "-P2PUploadListSize", "12", "-LogLevel", "3", "-MaxDownloadNum",
        "100", "-Fsys", "2", "-ShowDumpDlg", "1", "-MaxOldLog", "0", "-UPnPText", "x y"},
       [](auto& p) {
         // Each argument is one value, so "x y" stays a single text, and MaxOldLog accepts 0.
         return p.p2pUploadThread == 6 && p.p2pUploadListSize == 12 && p.logLevel == 3 &&
                p.maxDownloadNum == 100 && p.fsys == 2 && p.showDumpDlg == 1 && p.maxOldLog == 0 &&
                p.upnpText == "x y";
       }},
  };
  // Each case parses from fresh defaults, so no case sees another's options.
  for (const auto& c : cases)
    EXPECT_TRUE(c.holds(Parse(c.args))) << c.what;
}

// The launcher's own command line, as it splits on this side.
TEST(StartParams, LauncherCommandLine) {
  // -Mode is followed directly by another option, so the mode stays kUpdate, and both 1000000 KB
  // limits lie below the cap and become 1000000 * 1024 bytes.
  const StartParams p = Parse({"-Dir",
                               "/games/zr/download/",
                               "-HttpUrl",
                               "http://seed.zerulan.net/zuzod",
                               "-Torrent",
                               "patch1.2.3.zr.data",
                               "-Mode",
                               "-HttpThread",
                               "4",
                               "-P2PUploadThread",
                               "6",
                               "-P2PUploadListSize",
                               "12",
                               "-DownloadLimit",
                               "1000000",
                               "-UploadLimit",
                               "1000000",
                               "-DeleteDownloadInfo",
                               "-InteractivePort",
                               "23456"});
  // The forward slashes become backslashes, and the existing trailing separator is not doubled.
  EXPECT_EQ(p.dir, "\\games\\zr\\download\\");
  EXPECT_EQ(p.httpUrls, Args{"http://seed.zerulan.net/zuzod"});
  EXPECT_EQ(p.torrent, "patch1.2.3.zr.data");
  EXPECT_EQ(p.mode, DownloadMode::kUpdate);
  EXPECT_EQ(p.downloadLimit, 1000000u * 1024u);
  EXPECT_EQ(p.uploadLimit, 1000000u * 1024u);
  EXPECT_TRUE(p.deleteDownloadInfo);
  EXPECT_EQ(p.interactivePort, 23456);
}

}  // namespace
