/*
 * Answers two questions from the patch list fetched with the plain fetch: whether a newer version
 * exists, and how many bytes its patches would download. Both functions read the list address
 * through CheckListUrl, which falls back to the built-in default.
 */
#include "update/update_check.h"

#include <climits>
#include <cstdint>
#include <string>

#include "core/constants.h"
#include "core/settings.h"
#include "http/curl_fetch.h"
#include "http/plain_fetch.h"
#include "update/patch_list.h"

namespace update {

namespace {

std::string CheckListUrl() {
  return app::ReadSetting("update.ini", "UpdateURL", app::kDefaultCheckListUrl);
}

}  // namespace

bool HasNewerVersion() {
  const app::PackedVersion installed = app::EffectiveVersion();
  std::string list;
  if (!http::PlainGet(CheckListUrl(), list)) return false;
  // The list is fetched before the installed version is checked, and both a failed fetch and an
  // unreadable version (0) answer false.
  if (installed == 0) return false;
  return ReadPatchList(list, installed).anyNewer;
}

int QueryUpdateSize() {
  std::string list;
  if (!http::PlainGet(CheckListUrl(), list)) return 0;
  const PatchListInfo info = ParsePatchList(list, app::EffectiveVersion());
  std::int64_t total = 0;
  for (const PatchEntry& patch : info.patches) {
    // Each size is asked at the list's httpUrl plus the text after the last slash, so location
    // a/b/p1.zip queries httpUrl + "p1.zip"; a location without a slash adds nothing.
    const std::size_t slash = patch.location.rfind('/');
    if (slash == std::string::npos) continue;
    const int size = http::QueryContentLength(info.httpUrl + patch.location.substr(slash + 1));
    // One failed query makes the whole answer -1, and the sizes summed so far are dropped.
    if (size == -1) return -1;
    total += size;
  }
  // The answer is an int: a total beyond its range is given as its largest value.
  return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

}  // namespace update
