// The three small files the update run refreshes from the operator's web servers before it looks
// for patches: the game-server list (server.ini, and recommend.ini when account.ini names one),
// the notice (note.txt) and the fix instructions (fix.ini).
#pragma once

namespace update {

enum ServerListResult : int {
  kServerListFailed = 0,     // server.ini not refreshed
  kServerListOk = 1,         // refreshed; recommend.ini refreshed, not configured or unreachable
  kRecommendListFailed = 2,  // server.ini refreshed; recommend.ini failed after connecting
};

// update.ini [Setting] ServerList -> server.ini; account.ini [Setting] ServerList ("none": no
// recommended list) -> recommend.ini. Both written with CR LF line ends; a failed fetch leaves
// the old file untouched.
ServerListResult FetchServerList();
// update.ini [Setting] NoteFile -> note.txt (CR LF line ends). True when the file was written.
bool FetchNotice();
// update.ini [Setting] FixURL -> fix.ini, bytes as received (an error page included). True when
// at least one byte was written. A transfer that does not complete leaves the old file.
bool FetchFixFile();

}  // namespace update
