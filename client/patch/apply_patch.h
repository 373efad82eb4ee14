// Applies one downloaded patch archive to the client directory: the sections that concern this
// client in archive order, then the archive's delete list and move list.
#pragma once

#include <string>

#include "core/settings.h"
#include "patch/patch_names.h"

namespace patch {

// `fileName` is the archive's name in downloadDir, `version` the version its patch list entry
// gives. True when every applicable section and both lists were processed and the moves
// succeeded; on false the user has been told why.
[[nodiscard]] bool ApplyPatch(const std::string& fileName, app::PackedVersion version);
// The same with the skip rules' values given rather than read from the app's state.
[[nodiscard]] bool ApplyPatch(const std::string& fileName, app::PackedVersion version,
                              const ApplyValues& values);

}  // namespace patch
