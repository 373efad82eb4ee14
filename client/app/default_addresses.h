// The addresses built into the launcher: the operator's servers, used when the settings name
// none. One place, listed in docs/hacking.md.
#pragma once

namespace app {

// Default of update.ini [Setting] UpdateURL: the patch list.
inline constexpr const char* kDefaultPatchListUrl = "http://update.zerulan.net/patch_list15.txt?";
// The customer-service site that the update-failure box offers.
inline constexpr const char* kHelpPageHost = "http://service.zerulan.net";

}  // namespace app
