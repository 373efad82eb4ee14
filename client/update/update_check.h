// The two read-only questions asked of the patch list (fetched with the plain fetch from
// update.ini UpdateURL): is anything newer, and how many bytes would an update fetch.
#pragma once

namespace update {

// True when the list holds a version record above the effective installed version. False when
// the list cannot be fetched or no installed version can be read. No restart cut.
bool HasNewerVersion();

// The bytes of all patches an update would fetch (sizes from "#httpurl" + each patch's file
// name): 0 when none or the list cannot be fetched, -1 when a size query fails.
int QueryUpdateSize();

}  // namespace update
