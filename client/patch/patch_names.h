// Which sections of a patch archive concern this client: the class of a section's name, the
// need mask of the two resource sets, and the skip rules.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/settings.h"

namespace patch {

enum class NameClass {
  kPlainFile,
  kCommonPackage,
  kResourceSet0,  // classic set, in the client root
  kResourceSet1,  // the "vmres" set
};

// Looks at the whole relative path, lower-cased, and needs no dot before the ending.
bool IsPackageName(std::string_view name);
NameClass ClassifySectionName(std::string_view name);

// What the skip rules read; none of it changes while an archive is applied.
struct ApplyValues {
  app::PackedVersion installed = 0;   // V
  std::int32_t installedSub = 0;      // S
  std::int32_t requestedSub = -1;     // R
  app::PackedVersion classicRes = 0;  // RV0
  app::PackedVersion vmRes = 0;       // RV1
  int clientType = 0;                 // bit 0: classic set present, bit 1: vmres set present
  bool microVersionMode = false;      // M != 0
};

// From the app's cached versions, launch parameters and clientType.
ApplyValues CurrentApplyValues();

// Bit i set when resource set i needs the archive of version `archive`.
unsigned NeedMask(app::PackedVersion archive, const ApplyValues& values);

// Whether a (non-list) section of an archive of version `archive` is applied.
bool ShouldApplySection(std::string_view name, app::PackedVersion archive, unsigned needMask,
                        const ApplyValues& values);

}  // namespace patch
