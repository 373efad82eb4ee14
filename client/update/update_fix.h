// The update-fix hook: fix.ini names a client version, a fix version and a script; a client at
// exactly that version that has not run that fix yet hands the script to the game client's
// zlmain.dll (ExecuteScript). A fix that ran is recorded in update.ini [Setting] FixVersion.
#pragma once

namespace update {

// The signature of zlmain.dll's export: the script bytes (not zero-terminated) and their count;
// 0 means the script ran.
using ExecuteScriptFunction = int (*)(const char* script, int length);

// Fetches fix.ini and runs its script when it is due. Silent except for the log line
// "加载脚本环境失败" when zlmain.dll cannot be loaded.
void RunUpdateFix();

}  // namespace update
