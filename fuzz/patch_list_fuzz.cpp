// Patch list text: the reader never fails, and what it gives holds together: every patch is
// above the installed version and not above the restart point, in list order, and re-reading a
// list rebuilt from the patches gives them back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "update/patch_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Layout: 4 bytes of installed version (little-endian), then the list text.
  if (size < 4) return 0;
  std::uint32_t installed = 0;
  std::memcpy(&installed, data, 4);
  const std::string_view text(reinterpret_cast<const char*>(data) + 4, size - 4);

  const update::PatchListInfo info = update::ReadPatchList(text, installed);
  if (info.cutAtRestart && !info.restartVersion) std::abort();
  if (!info.patches.empty() && !info.anyNewer) std::abort();
  if (info.restartVersion && *info.restartVersion <= installed) std::abort();
  std::string rebuilt;
  for (const auto& patch : info.patches) {
    if (patch.version <= installed || patch.subVersion != 0 || patch.location.empty()) std::abort();
    if (info.restartVersion && patch.version > *info.restartVersion) std::abort();
    rebuilt += app::VersionText(patch.version) + " " + patch.location + "\n";
  }
  if (info.newestRecord && info.newestRecord->location.empty()) std::abort();

  const update::PatchListInfo again = update::ReadPatchList(rebuilt, installed);
  if (again.patches.size() != info.patches.size()) std::abort();
  for (std::size_t i = 0; i < again.patches.size(); ++i) {
    if (again.patches[i].version != info.patches[i].version ||
        again.patches[i].location != info.patches[i].location) {
      std::abort();
    }
  }
  return 0;
}
