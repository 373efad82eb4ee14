#include "update/server_files.h"

#include <string>

#include "core/constants.h"
#include "core/log.h"
#include "core/settings.h"
#include "http/curl_fetch.h"
#include "http/plain_fetch.h"
#include "update/client_file_write.h"

namespace update {

namespace {

constexpr long kFixFileTimeoutSeconds = 10;

// Fetches `url` with the plain fetch and writes the body as the text file `name`. Logs a short
// send and, with `openFailure`, a file that cannot be written.
bool FetchTextFile(const std::string& url, const char* name, const char* openFailure) {
  std::string body;
  if (!http::PlainGet(url, body)) return false;
  if (!ReplaceClientFile(name, WithCrLf(body))) {
    app::LogInfo("%s", openFailure);
    return false;
  }
  return true;
}

}  // namespace

ServerListResult FetchServerList() {
  const std::string url = app::ReadSetting("update.ini", "ServerList", app::kDefaultServerListUrl);
  if (!FetchTextFile(url, "server.ini", "无法打开服务器列表文件")) return kServerListFailed;

  const std::string recommendUrl = app::ReadSetting("account.ini", "ServerList", "none");
  if (recommendUrl == "none") return kServerListOk;
  std::string body;
  switch (http::PlainFetch(recommendUrl, body)) {
    case http::PlainFetchResult::kOk:
      break;
    case http::PlainFetchResult::kNotConnected:
      return kServerListOk;
    default:
      return kRecommendListFailed;  // nothing logged: the list is optional
  }
  if (!ReplaceClientFile("recommend.ini", WithCrLf(body))) return kRecommendListFailed;
  return kServerListOk;
}

bool FetchNotice() {
  const std::string url = app::ReadSetting("update.ini", "NoteFile", app::kDefaultNoticeUrl);
  return FetchTextFile(url, "note.txt", "无法打开公告文件");
}

bool FetchFixFile() {
  const std::string url = app::ReadSetting("update.ini", "FixURL", "");
  if (url.empty()) return false;
  std::string body;
  // Any status counts (an error page is stored and then holds none of the expected sections),
  // but a transfer that broke off would store a cut file: the old one stays then.
  if (!http::FetchUrl(url, kFixFileTimeoutSeconds, body).completed) return false;
  if (!ReplaceClientFile("fix.ini", body)) return false;
  return !body.empty();
}

}  // namespace update
