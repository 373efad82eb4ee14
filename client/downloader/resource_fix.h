// The end-of-update resource fix: the client's tool "bin/rizurereride.exe", run once for the
// installed version (pass 0) and once for the installed sub-version (pass 1) when the operator's
// fix.ini asks for it and the pass has not been done yet.
#pragma once

namespace downloader {

// Runs both passes, the second only when the first succeeded. False when the tool cannot be
// started, a tool that had to be waited for ("sync") exits with a code other than 0, or fix.ini
// names a marker file outside "temppatch". Passes with nothing to do count as success.
bool RunResourceFix();

}  // namespace downloader
