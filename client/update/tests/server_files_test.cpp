/*
 * Tests update::FetchServerList, FetchNotice and FetchFixFile against a local nginx and scripted
 * servers. Each fetch writes one file into the client directory. The server and recommended lists
 * and the notice get LF converted to CRLF, while the fix file is stored byte for byte. The tests
 * check the result codes, when the previous file is kept and which write failures are logged.
 */
#include "update/server_files.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/plain_fetch.h"
#include "scripted_server.h"
#include "update_test_support.h"

namespace {

using http_testing::ScriptedServer;
using testing::HasSubstr;
using update_testing::UpdateServerTest;

// Serves a server list with LF endings and a UTF-8 name, and points the update ServerList setting
// at it. The recommended-list address is set separately, in account.ini.
class ServerListTest : public UpdateServerTest {
 protected:
  void SetUp() override {
    UpdateServerTest::SetUp();
    web_.Write("zp/server.ini", "[Server]\nname=一区\naddr=10.0.0.1\n");
    web_.Write("zp/recommend.ini", "[Recommend]\nname=一区\n");
    SetUpdateSetting("ServerList", nginx_.Url("/zp/server.ini"));
  }
  // The recommended-list address is read from account.ini's Setting/ServerList key, not from
  // update.ini.
  void SetRecommendUrl(const std::string& url) {
    ASSERT_TRUE(app::WriteSetting("account.ini", "Setting", "ServerList", url));
  }
};

// Every LF becomes CRLF. With no recommended-list address, or with "none", no recommend.ini is
// written.
TEST_F(ServerListTest, WritesServerIniWithCrLfWhenNoRecommendedListIsConfigured) {
  EXPECT_EQ(update::FetchServerList(), update::kServerListOk);
  EXPECT_EQ(dir_.Read("server.ini"), "[Server]\r\nname=一区\r\naddr=10.0.0.1\r\n");
  EXPECT_FALSE(dir_.Exists("recommend.ini"));

  SetRecommendUrl("none");
  EXPECT_EQ(update::FetchServerList(), update::kServerListOk);
  EXPECT_FALSE(dir_.Exists("recommend.ini"));
}

TEST_F(ServerListTest, WritesTheRecommendedList) {
  SetRecommendUrl(nginx_.Url("/zp/recommend.ini"));
  EXPECT_EQ(update::FetchServerList(), update::kServerListOk);
  EXPECT_EQ(dir_.Read("recommend.ini"), "[Recommend]\r\nname=一区\r\n");
}

// The server answers 404, which gives kRecommendListFailed. The old recommend.ini is left as it
// was, but server.ini has already been written.
TEST_F(ServerListTest, ARecommendedListThatFailsAfterConnectingGivesTwo) {
  dir_.Write("recommend.ini", "old recommend");
  SetRecommendUrl(nginx_.Url("/zp/missing.ini"));
  EXPECT_EQ(update::FetchServerList(), update::kRecommendListFailed);
  EXPECT_EQ(dir_.Read("recommend.ini"), "old recommend");
  EXPECT_THAT(dir_.Read("server.ini"), HasSubstr("addr=10.0.0.1"));
}

// The first port and the fallback port both refuse, so the connection never succeeds. This still
// reports kServerListOk and leaves recommend.ini unchanged.
TEST_F(ServerListTest, ARecommendedListServerThatRefusesBothPortsGivesOne) {
  http_testing::FixedPortLock lock(http::kFallbackPort);
  ScriptedServer::Options refuse;
  refuse.mode = ScriptedServer::Mode::kRefuse;
  ScriptedServer first(refuse);
  // The second refusing server is bound to the fixed fallback port, so the retry on that port is
  // refused as well. The lock above is held while it runs.
  refuse.port = http::kFallbackPort;
  ScriptedServer fallback(refuse);
  ASSERT_TRUE(first.ok() && fallback.ok()) << first.error() << fallback.error();
  dir_.Write("recommend.ini", "old recommend");
  SetRecommendUrl(first.Url("/recommend.ini"));
  EXPECT_EQ(update::FetchServerList(), update::kServerListOk);
  EXPECT_EQ(dir_.Read("recommend.ini"), "old recommend");
}

// A 404 and an https address both fail before anything is written. The recommended-list server is
// then never contacted, so a failed server list ends the run.
TEST_F(ServerListTest, AFailedServerListLeavesTheOldFilesAndStops) {
  dir_.Write("server.ini", "old servers");
  ScriptedServer recommend(ScriptedServer::Reply("HTTP/1.1 200 OK\r\n\r\nnew"));
  ASSERT_TRUE(recommend.ok()) << recommend.error();
  SetRecommendUrl(recommend.Url("/r.ini"));
  for (const std::string& url : {nginx_.Url("/zp/missing.ini"), std::string("https://x/y")}) {
    SCOPED_TRACE(url);
    SetUpdateSetting("ServerList", url);
    EXPECT_EQ(update::FetchServerList(), update::kServerListFailed);
    EXPECT_EQ(dir_.Read("server.ini"), "old servers");
  }
  EXPECT_EQ(recommend.Connections(), 0);
  EXPECT_EQ(NewLog(), "");  // these failures are silent
}

TEST_F(ServerListTest, AServerIniThatCannotBeWrittenIsLogged) {
  // A directory at the file's path makes opening server.ini fail, which is the only failure here
  // that gets logged.
  ASSERT_EQ(mkdir((dir_ / "server.ini").c_str(), 0755), 0);
  EXPECT_EQ(update::FetchServerList(), update::kServerListFailed);
  EXPECT_THAT(NewLog(), HasSubstr("无法打开服务器列表文件"));
}

// Percent signs and "%s" come through literally, and a bare LF becomes CRLF while an existing CRLF
// is not doubled. A later failed fetch keeps the previous notice.
TEST_F(UpdateServerTest, FetchNoticeWritesTheBodyUnchangedButForLineEnds) {
  web_.Write("zp/note.txt", "维护公告: 100% %s %d\nline two\r\nline three");
  SetUpdateSetting("NoteFile", nginx_.Url("/zp/note.txt"));
  dir_.Write("note.txt", "old notice");
  EXPECT_TRUE(update::FetchNotice());
  EXPECT_EQ(dir_.Read("note.txt"), "维护公告: 100% %s %d\r\nline two\r\nline three");

  SetUpdateSetting("NoteFile", nginx_.Url("/zp/gone.txt"));
  EXPECT_FALSE(update::FetchNotice());
  EXPECT_EQ(dir_.Read("note.txt"), "维护公告: 100% %s %d\r\nline two\r\nline three");
}

TEST_F(UpdateServerTest, ANoticeThatCannotBeWrittenIsLogged) {
  web_.Write("zp/note.txt", "notice");
  SetUpdateSetting("NoteFile", nginx_.Url("/zp/note.txt"));
  ASSERT_EQ(mkdir((dir_ / "note.txt").c_str(), 0755), 0);
  EXPECT_FALSE(update::FetchNotice());
  EXPECT_THAT(NewLog(), HasSubstr("无法打开公告文件"));
}

// Unlike the lists and the notice, the fix file keeps mixed LF and CRLF exactly as sent.
TEST_F(UpdateServerTest, FetchFixFileKeepsTheBytesAsSent) {
  web_.Write("fix/fix.ini", "[UpdateFix]\nVersion=2.1.5\r\nFixVersion=3\n");
  SetUpdateSetting("FixURL", nginx_.Url("/fix/fix.ini"));
  EXPECT_TRUE(update::FetchFixFile());
  EXPECT_EQ(dir_.Read("fix.ini"), "[UpdateFix]\nVersion=2.1.5\r\nFixVersion=3\n");
}

// A 404 error page still counts as a body: it is stored and the call returns true. An empty body
// writes an empty fix.ini but returns false.
TEST_F(UpdateServerTest, FetchFixFileStoresAnErrorPageAndAnEmptyBody) {
  SetUpdateSetting("FixURL", nginx_.Url("/fix/missing.ini"));
  EXPECT_TRUE(update::FetchFixFile());
  EXPECT_THAT(dir_.Read("fix.ini"), HasSubstr("404 Not Found"));

  web_.Write("fix/empty.ini", "");
  SetUpdateSetting("FixURL", nginx_.Url("/fix/empty.ini"));
  EXPECT_FALSE(update::FetchFixFile());
  EXPECT_TRUE(dir_.Exists("fix.ini"));
  EXPECT_EQ(dir_.Read("fix.ini"), "");
}

// Each failure below returns false: no address, a refused connection, and a body shorter than its
// Content-Length of 100.
TEST_F(UpdateServerTest, FetchFixFileWithoutUrlOrTransferKeepsTheOldFile) {
  dir_.Write("fix.ini", "[UpdateFix]\nVersion=1.0.0\n");
  EXPECT_FALSE(update::FetchFixFile());  // no FixURL
  ScriptedServer::Options refuse;
  refuse.mode = ScriptedServer::Mode::kRefuse;
  ScriptedServer refusing(refuse);
  ASSERT_TRUE(refusing.ok()) << refusing.error();
  SetUpdateSetting("FixURL", refusing.Url("/fix.ini"));
  EXPECT_FALSE(update::FetchFixFile());
  // A transfer cut off half-way would store half a file: the old one stays.
  ScriptedServer cut(
      ScriptedServer::Reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[UpdateFix]\nVer"));
  ASSERT_TRUE(cut.ok()) << cut.error();
  SetUpdateSetting("FixURL", cut.Url("/fix.ini"));
  EXPECT_FALSE(update::FetchFixFile());
  EXPECT_EQ(dir_.Read("fix.ini"), "[UpdateFix]\nVersion=1.0.0\n");
}

}  // namespace
