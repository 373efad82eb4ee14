// The patch list: a text of white-space separated tokens read as records (version records,
// "#bturl", "#httpurl", "#timeout_to_http", "#rturl", "#restart", comments). The reader works on
// the text alone; fetching it is the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace update {

struct PatchEntry {
  app::PackedVersion version = 0;  // the client version after this patch
  std::int32_t subVersion = 0;     // 0 for list entries; the sub-version patch's number
  std::string location;            // the patch's address under the seed server
};

struct PatchListInfo {
  // Version records newer than the installed version, in list order, cut at the restart point.
  std::vector<PatchEntry> patches;
  std::optional<PatchEntry> newestRecord;  // the last version record, whatever its version
  std::string btUrl;
  std::string httpUrl;
  std::int32_t httpSwitchTimeout = 60;
  std::string reportUrl;
  // The lowest "#restart" version above the installed one.
  std::optional<app::PackedVersion> restartVersion;
  bool anyNewer = false;      // some version record is above the installed version (before the cut)
  bool cutAtRestart = false;  // the restart point dropped entries: the launcher must restart
};

// "%d.%d.%d" at the start of a token, packed; nullopt unless all three numbers are there.
std::optional<app::PackedVersion> ScanVersion(std::string_view token);

// Reads the list against the installed version. Touches no process state.
PatchListInfo ReadPatchList(std::string_view text, app::PackedVersion installed);
// ReadPatchList, and relaunchAfterUpdate := true when the restart point cut the list (left as
// it was otherwise).
PatchListInfo ParsePatchList(std::string_view text, app::PackedVersion installed);

}  // namespace update
