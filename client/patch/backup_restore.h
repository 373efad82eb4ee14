// Backup and restore around a sub-version patch: before it is applied, the client files it will
// overwrite are copied into the backup directory ("data" in the client directory) and listed in
// checkinfo.lst; a later update puts them back once the list checks out and no running program
// holds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"

namespace patch {

// The patch list entry of a sub-version patch.
struct SubVersionPatch {
  app::PackedVersion version = 0;
  std::int32_t subVersion = 0;  // 0: a regular patch
};

// "patchA.B.C.zr.N", or "patchA.B.C.zr" for sub-version 0.
std::string PatchFileName(const SubVersionPatch& entry);
// clientDir + "data".
std::string BackupDirectory();

// The names (GBK, as in the archive) of every file section of the entry's archive in downloadDir,
// whatever its version or resource set. False when the archive cannot be opened or read to its
// end.
bool ListPatchFiles(const SubVersionPatch& entry, std::vector<std::string>& names);
// Discards the previous backup and backs up the files the entry's archive will overwrite.
bool BackupForSubVersion(const SubVersionPatch& entry);
// Copies each existing client file of `names` into `backupDirectory` and writes checkinfo.lst.
// On failure the backup directory is removed.
bool BackupFiles(const std::vector<std::string>& names, const std::string& backupDirectory);
// Puts the backed-up files back; sets app::relaunchAfterUpdate when the launcher's own program
// is among them. On failure the client files are as before and the backup stays.
bool RestoreBackup();
// Moves each name from `from` to `to` (never replacing a file). At the first failure, with
// `rollBack`, moves back what this call moved. False when a name did not move.
bool MoveFileSet(const std::string& from, const std::string& to,
                 const std::vector<std::string>& names, bool rollBack);
// Deletes the directory's files and subdirectories and then the directory. Read-only files stay,
// as the client's home platform refuses to delete them; symbolic links are removed, never
// followed. Returns whether the directory itself was removed.
bool RemoveDirectoryTree(const std::string& directory);

}  // namespace patch
