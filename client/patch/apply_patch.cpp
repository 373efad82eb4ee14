/*
 * Applies a downloaded patch archive. It opens the archive with BzUpdateHelper, reads the sections
 * in order, collects the delete and move lists, and applies each section that the skip rules
 * accept. Only after the archive has been read to its end does it perform the deletions and then
 * the moves.
 */
#include "patch/apply_patch.h"

#include "core/log.h"
#include "core/startup_state.h"
#include "core/user_prompt.h"
#include "os/encoding.h"
#include "patch/apply_section.h"
#include "patch/bz_update_helper.h"
#include "patch/file_lists.h"
#include "patch/patch_lists.h"
#include "patch/patch_ui.h"

namespace patch {

bool ApplyPatch(const std::string& fileName, app::PackedVersion version) {
  return ApplyPatch(fileName, version, CurrentApplyValues());
}

bool ApplyPatch(const std::string& fileName, app::PackedVersion version,
                const ApplyValues& values) {
  // Computed once from the version and the values, and passed to every ShouldApplySection call.
  const unsigned needMask = NeedMask(version, values);
  BzUpdateHelper archive;
  if (!archive.Open(version, fileName, app::downloadDir + "/" + fileName)) {
    ShowApplicationMessage(archive.ErrorText(), app::MB_ICONERROR);
    return false;
  }
  DeleteList deleteList;
  MoveList moveList;
  while (const auto section = archive.ReadSection()) {
    if (IsDeleteListName(section->name)) {
      ParseDeleteList(*section, deleteList);
      continue;
    }
    if (IsMoveListName(section->name)) {
      ParseMoveList(*section, moveList);
      continue;
    }
    if (!ShouldApplySection(section->name, version, needMask, values)) continue;
    // Section names are GBK; the status line shows them as UTF-8 and falls back to the raw bytes
    // when conversion fails.
    const std::string name = os::GbkToUtf8(section->name).value_or(std::string(section->name));
    SetStatusText(app::Format("解压 %s", name.c_str()));
    if (!ApplySection(fileName, *section, values.microVersionMode)) {
      ShowApplicationMessage("更新中发生错误!", app::MB_OK);
      return false;
    }
  }
  // The loop also stops when ReadSection fails, so AtEnd is what separates a clean end from a
  // broken archive.
  if (!archive.AtEnd()) {
    ShowApplicationMessage(archive.ErrorText(), app::MB_OK);
    return false;
  }
  // Both lists run only after every section has been applied, deletions before moves, and an empty
  // list skips its step.
  if (!deleteList.empty() && !DeleteListedFiles(deleteList)) return false;
  return moveList.empty() || MoveListedFiles(moveList);
}

}  // namespace patch
