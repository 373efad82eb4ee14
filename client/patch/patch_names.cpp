/*
 * Decides which archive sections touch this client. Names are lower-cased once and sorted into
 * plain files, common packages and the two resource sets. NeedMask turns the cached resource
 * versions into a two-bit mask, and ShouldApplySection combines class, mask and versions.
 * CurrentApplyValues snapshots the app's globals into the struct the rules read.
 */
#include "patch/patch_names.h"

#include <cctype>
#include <string>

#include "core/startup_state.h"

namespace patch {
namespace {

std::string Lower(std::string_view name) {
  std::string lower(name);
  for (auto& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool IsPackageLower(std::string_view lower) {
  if (lower.size() < 3) return false;
  if (lower == "script.npk") return false;
  // These are exact whole-path exclusions: "script.npk" and an 11-character "zlimage.wd" name such
  // as "zlimage.wdf". The same names inside a subdirectory still count as packages.
  if (lower.size() == 11 && lower.substr(0, 10) == "zlimage.wd") return false;
  const std::string_view ending = lower.substr(lower.size() - 3);
  // "shape.wdf" counts through the "wd" test; "readme.txt" does not.
  return ending == "map" || ending == "npk" || ending == "thd" || ending.substr(0, 2) == "wd";
}

}  // namespace

bool IsPackageName(std::string_view name) {
  return IsPackageLower(Lower(name));
}

NameClass ClassifySectionName(std::string_view name) {
  const std::string lower = Lower(name);
  if (!IsPackageLower(lower)) return NameClass::kPlainFile;
  if (lower.starts_with("common")) return NameClass::kCommonPackage;
  if (lower.starts_with("vmres")) return NameClass::kResourceSet1;
  return NameClass::kResourceSet0;
}

ApplyValues CurrentApplyValues() {
  ApplyValues values;
  values.installed = app::installedVersion;
  values.installedSub = app::installedSubVersion;
  values.requestedSub = app::launchParameters.requestedSubVersion;
  values.classicRes = app::classicResVersion;
  values.vmRes = app::vmResVersion;
  values.clientType = app::clientType;
  values.microVersionMode = app::microVer != 0;
  return values;
}

unsigned NeedMask(app::PackedVersion archive, const ApplyValues& values) {
  const std::int32_t s = values.installedSub;
  const std::int32_t r = values.requestedSub;
  // A set already at the archive's version still needs it in two cases: both sub-versions are
  // nonzero and differ, or a sub-version is requested while none is installed.
  const bool subTest = (r > 0 && s == 0) || (s != r && s != 0 && r != 0);
  unsigned mask = 0;
  const app::PackedVersion sets[2] = {values.classicRes, values.vmRes};
  for (unsigned i = 0; i < 2; ++i) {
    const app::PackedVersion rv = sets[i];
    // Example: archive 10, RV0 9 and RV1 0 give mask 1. A zero version never needs an archive.
    if ((rv != 0 && rv < archive) || (rv == archive && subTest)) mask |= 1u << i;
  }
  return mask;
}

bool ShouldApplySection(std::string_view name, app::PackedVersion archive, unsigned needMask,
                        const ApplyValues& values) {
  const NameClass nameClass = ClassifySectionName(name);
  if (nameClass == NameClass::kResourceSet0 || nameClass == NameClass::kResourceSet1) {
    // Resource sections ignore V. Set 0 checks bit 1 and set 1 checks bit 2, in both the mask and
    // clientType.
    const unsigned bit = nameClass == NameClass::kResourceSet0 ? 1u : 2u;
    return (needMask & bit) != 0 && (static_cast<unsigned>(values.clientType) & bit) != 0;
  }
  if (archive < values.installed) return false;
  if (archive == values.installed && values.requestedSub == 0 &&
      nameClass == NameClass::kCommonPackage)
    return false;
  return true;
}

}  // namespace patch
