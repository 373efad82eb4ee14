/*
 * Backs up the client files a sub-version patch will overwrite, and restores them later.
 * BackupForSubVersion gets the archive's file names from ListPatchFiles, clears the backup
 * directory and passes the names to BackupFiles. BackupFiles copies each existing file and records
 * its size in checkinfo.lst. RestoreBackup checks those sizes and waits until every client file
 * can be opened exclusively. It then moves the current files into a temp directory and the
 * backed-up files into place, and moves the old files back if that second step fails. Every name
 * passes through NamePath, so a name that is not GBK text or leaves its base directory stops the
 * operation.
 */
#include "patch/backup_restore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "core/log.h"
#include "core/startup_state.h"
#include "os/encoding.h"
#include "os/files.h"
#include "os/paths.h"
#include "patch/bz_update_helper.h"
#include "patch/check_info_list.h"
#include "patch/file_lists.h"
#include "patch/patch_lists.h"
#include "patch/patch_ui.h"
#include "patch/update_file.h"

namespace patch {
namespace {

// The restore gives up on the eleventh failed check. Each failed check is followed by a wait of
// Delays().accessPoll.
constexpr int kAccessWaits = 10;

// Used only for log messages: gives the UTF-8 form of a GBK name, or the raw bytes when they do
// not convert.
std::string Text(const std::string& gbk) {
  return os::GbkToUtf8(gbk).value_or(gbk);
}

// A name (GBK) below `base`; nullopt when it is not text or would leave `base`.
std::optional<std::string> NamePath(const std::string& base, const std::string& gbk) {
  const auto utf8 = os::GbkToUtf8(gbk);
  if (!utf8 || utf8->empty()) return std::nullopt;
  auto path = os::ConfinePath(base, *utf8);
  // Comparing with the confined empty name rejects a name that resolves to `base` itself, so a
  // usable name always points below the directory.
  if (!path || *path == os::ConfinePath(base, "")) return std::nullopt;
  return path;
}

// The name as the client directory spells it on disk, so a restored file keeps its spelling.
std::string DiskSpelling(const std::string& gbk, const std::string& path) {
  // Trailing slashes are removed so that root.size() + 1 skips exactly one separator. For example,
  // root "/c/" becomes "/c", and the path "/c/a.txt" yields "a.txt".
  std::string root = os::ConfinePath(app::clientDir, "").value_or("");
  while (!root.empty() && root.back() == '/')
    root.pop_back();
  // When the path has no part after the root and its separator, or that part does not convert back
  // to GBK, the archive's spelling is kept.
  if (path.size() <= root.size() + 1) return gbk;
  return os::Utf8ToGbk(path.substr(root.size() + 1)).value_or(gbk);
}

}  // namespace

std::string PatchFileName(const SubVersionPatch& entry) {
  // The packed version holds A in its top 8 bits, B in the next 8 bits and C in the low 16 bits.
  // For example, 0x01020003 gives patch1.2.3.zr, or patch1.2.3.zr.5 for sub-version 5.
  const std::uint32_t a = entry.version >> 24;
  const std::uint32_t b = (entry.version >> 16) & 0xFF;
  const std::uint32_t c = entry.version & 0xFFFF;
  if (entry.subVersion == 0) return app::Format("patch%u.%u.%u.zr", a, b, c);
  return app::Format("patch%u.%u.%u.zr.%d", a, b, c, entry.subVersion);
}

std::string BackupDirectory() {
  return app::clientDir + "data";
}

bool ListPatchFiles(const SubVersionPatch& entry, std::vector<std::string>& names) {
  const std::string fileName = PatchFileName(entry);
  BzUpdateHelper archive;
  if (!archive.Open(entry.version, fileName, app::downloadDir + "/" + fileName)) return false;
  while (const auto section = archive.ReadSection()) {
    // Delete-list and move-list sections are left out; only the other sections go into the backup
    // list.
    if (!IsDeleteListName(section->name) && !IsMoveListName(section->name))
      names.emplace_back(section->name);
  }
  // Names collected before a read error still fail the call, because the list would be incomplete.
  return archive.AtEnd();
}

bool BackupForSubVersion(const SubVersionPatch& entry) {
  // Only a sub-version patch is backed up; a regular patch (sub-version 0) is refused.
  if (entry.subVersion == 0) {
    app::LogError("子版本不匹配");
    return false;
  }
  std::vector<std::string> names;
  if (!ListPatchFiles(entry, names)) {
    app::LogError("获取备份文件列表失败");
    return false;
  }
  const std::string backup = BackupDirectory();
  // The previous backup is removed first, so files from an older sub-version never mix with this
  // one.
  RemoveDirectoryTree(backup);
  ::mkdir(backup.c_str(), 0777);
  return BackupFiles(names, backup);
}

bool BackupFiles(const std::vector<std::string>& names, const std::string& backupDirectory) {
  // The list reaches disk only through its destructor, when this function returns.
  CheckInfoList list(backupDirectory + "/checkinfo.lst", backupDirectory,
                     CheckInfoList::Mode::kWriting);
  for (const auto& name : names) {
    const auto source = NamePath(app::clientDir, name);
    if (!source) {
      RemoveDirectoryTree(backupDirectory);
      app::LogError("拒绝备份客户端目录之外的文件：%s", Text(name).c_str());
      return false;
    }
    if (!os::PathExists(*source)) continue;  // a file the patch adds: nothing to save
    MakeDirectories(backupDirectory, Text(name));
    const auto target = NamePath(backupDirectory, name);
    if (!target || !os::CopyFileOverwrite(*source, *target)) {
      RemoveDirectoryTree(backupDirectory);
      app::LogError("备份文件失败");
      return false;
    }
    // AddFile measures the copy inside the backup directory, so the recorded size is that of the
    // saved file.
    if (!list.AddFile(name)) {
      RemoveDirectoryTree(backupDirectory);
      app::LogError("生成备份验证表失败");
      return false;
    }
  }
  return true;
}

bool RestoreBackup() {
  const std::string backup = BackupDirectory();
  const CheckInfoList list(backup + "/checkinfo.lst", backup, CheckInfoList::Mode::kReading);
  // Verify fails on an empty or unreadable list and on any backed-up file whose size changed. In
  // those cases nothing is moved.
  if (!list.Verify()) {
    app::LogError("验证表不匹配");
    return false;
  }
  // This is decided from the list alone, before any file moves.
  app::relaunchAfterUpdate = list.ContainsLauncher();

  std::vector<std::string> names;
  std::vector<std::string> clientPaths;
  for (const auto& name : list.Names()) {
    const auto path = NamePath(app::clientDir, name);
    if (!path) {
      app::LogError("拒绝还原客户端目录之外的文件：%s", Text(name).c_str());
      return false;
    }
    clientPaths.push_back(*path);
    // The on-disk spelling is used both for moving files out of the client directory and for
    // moving them back in.
    names.push_back(DiskSpelling(name, *path));
  }

  // The waits count over the whole restore: a client that keeps its files for ten seconds in
  // total stops it, however they are spread.
  int waits = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Every file is checked before anything moves, so a held file stops the restore with the
    // client untouched.
    while (!CanOpenExclusively(clientPaths[i])) {
      if (++waits > kAccessWaits) {
        app::LogError("%s无法获取写权限", Text(names[i]).c_str());
        return false;
      }
      Sleep(Delays().accessPoll);
    }
  }

  // The temp directory holds the current client files, because MoveFileNoReplace needs each client
  // slot empty before a backed-up file can take it.
  const std::string temp = app::clientDir + "temp";
  ::mkdir(temp.c_str(), 0777);
  // With rollBack set, a failure here moves the files already in temp back, so the client stays as
  // it was.
  if (!MoveFileSet(app::clientDir, temp, names, true)) {
    RemoveDirectoryTree(temp);
    app::LogError("还原备份文件失败");
    return false;
  }
  // On failure, the backed-up files that already moved go back to the backup directory inside this
  // call. The next call then returns every client file from temp.
  if (!MoveFileSet(backup, app::clientDir, names, true)) {
    MoveFileSet(temp, app::clientDir, names, false);
    RemoveDirectoryTree(temp);
    app::LogError("还原备份文件失败");
    return false;
  }
  RemoveDirectoryTree(temp);
  RemoveDirectoryTree(backup);
  return true;
}

bool MoveFileSet(const std::string& from, const std::string& to,
                 const std::vector<std::string>& names, bool rollBack) {
  std::vector<std::string> moved;
  for (const auto& name : names) {
    MakeDirectories(to, Text(name));
    const auto source = NamePath(from, name);
    const auto target = NamePath(to, name);
    if (!source || !target || !os::MoveFileNoReplace(*source, *target)) {
      // The move back runs with rollBack false, so a failure while undoing stops there instead of
      // recursing.
      if (rollBack) MoveFileSet(to, from, moved, false);
      return false;
    }
    moved.push_back(name);
  }
  return true;
}

bool RemoveDirectoryTree(const std::string& directory) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Errors end the walk quietly through `ec`, and an entry whose status cannot be read is skipped.
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    const auto status = it->symlink_status(ec);
    if (ec) continue;
    if (fs::is_directory(status)) {
      RemoveDirectoryTree(path.string());
      continue;
    }
    if (!fs::is_symlink(status) &&
        (status.permissions() & fs::perms::owner_write) == fs::perms::none)
      continue;  // read-only
    os::DeleteFile(path.string());
  }
  // rmdir fails when anything stayed behind, such as a read-only file, so the result tells whether
  // the whole tree is gone.
  return ::rmdir(directory.c_str()) == 0;
}

}  // namespace patch
