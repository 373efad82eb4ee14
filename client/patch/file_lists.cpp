/*
 * Runs the delete and move lists against the client directory. Each entry stays GBK bytes: Text
 * turns it into UTF-8 for status lines and logs, and ClientPath turns it into a confined path,
 * refusing anything outside the client directory. Deletes log each failure and go on, while moves
 * stop at the first refusal or failure. MakeDirectories creates the parents a move target needs.
 */
#include "patch/file_lists.h"

#include <cerrno>
#include <optional>

#include "core/log.h"
#include "core/startup_state.h"
#include "os/encoding.h"
#include "os/files.h"
#include "os/paths.h"
#include "patch/patch_ui.h"

namespace patch {
namespace {

// Falls back to the raw bytes when the entry is not valid GBK, so a status line or log still shows
// something.
std::string Text(std::string_view gbk) {
  return os::GbkToUtf8(gbk).value_or(std::string(gbk));
}

// A list entry (GBK) inside the client directory; nullopt for one that leaves it, is not text,
// or names the client directory itself.
std::optional<std::string> ClientPath(std::string_view gbk) {
  const auto utf8 = os::GbkToUtf8(gbk);
  if (!utf8) return std::nullopt;
  auto path = os::ConfinePath(app::clientDir, *utf8);
  // The second ConfinePath gives the client directory's own confined form, so an entry that
  // resolves to the directory itself is refused rather than deleted or moved.
  if (!path || *path == os::ConfinePath(app::clientDir, "")) return std::nullopt;
  return path;
}

}  // namespace

bool MakeDirectories(const std::string& base, std::string_view relative) {
  const std::string slashed = os::ToSlashes(relative);
  const auto last = slashed.find_last_of('/');
  // There is no parent to create when the path has no separator, as in "top.txt", or only one at
  // 0, as in "/x"; both return true. For "a\b/c.txt" the slashed form is "a/b/c.txt", last is 3,
  // and "a/b" is created.
  if (last == std::string::npos || last == 0) return true;
  const auto directory = os::ConfinePath(base, slashed.substr(0, last));
  if (!directory) return false;
  os::CreateDirectories(*directory);
  return true;
}

bool DeleteListedFiles(const DeleteList& list) {
  bool allInside = true;
  for (const auto& entry : list) {
    const std::string name = Text(entry);
    SetStatusText(app::Format("正在删除 %s", name.c_str()));
    const auto path = ClientPath(entry);
    // A refused entry makes the result false, but the remaining entries are still deleted.
    if (!path) {
      app::LogError("拒绝删除客户端目录之外的文件：%s", name.c_str());
      allInside = false;
      continue;
    }
    if (os::DeleteFile(*path)) {
      app::LogInfo("删除 %s 成功", name.c_str());
    } else {
      const int error = errno;
      app::LogError("删除 %s 失败，错误代码为%d", name.c_str(), error);
    }
  }
  return allInside;
}

bool MoveListedFiles(const MoveList& list) {
  for (const auto& pair : list) {
    const std::string source = Text(pair.source);
    const std::string destination = Text(pair.destinationDirectory);
    SetStatusText(app::Format("正在移动 %s", source.c_str()));
    const auto from = ClientPath(pair.source);
    const std::string joined = pair.destinationDirectory.empty()
                                   ? pair.source
                                   : pair.destinationDirectory + "/" + pair.source;
    // The destination is confined only once the source is, and it is joined from the GBK bytes so
    // both paths are converted alike.
    const auto to = from ? ClientPath(joined) : std::nullopt;
    if (!from || !to) {
      app::LogError("拒绝移动客户端目录之外的文件：%s >> %s", source.c_str(), destination.c_str());
      return false;
    }
    // An empty destination names the source itself: there is nothing to move, and replacing
    // the target would delete the only copy.
    if (*from == *to) {
      if (!os::PathExists(*from)) {
        app::LogError("移动文件失败：%s >> %s，错误代码为%d", source.c_str(), destination.c_str(),
                      ENOENT);
        return false;
      }
      app::LogInfo("移动文件成功：%s >> %s", source.c_str(), destination.c_str());
      continue;
    }
    MakeDirectories(app::clientDir, destination + "/" + source);
    bool moved = os::MoveFileNoReplace(*from, *to);
    int error = errno;
    // Replacing works by delete and retry. The target is deleted only when the first move failed
    // while both source and target exist, so a missing source never costs the target.
    if (!moved && os::PathExists(*from) && os::PathExists(*to)) {
      os::DeleteFile(*to);
      moved = os::MoveFileNoReplace(*from, *to);
      error = errno;
    }
    if (!moved) {
      app::LogError("移动文件失败：%s >> %s，错误代码为%d", source.c_str(), destination.c_str(),
                    error);
      return false;
    }
    app::LogInfo("移动文件成功：%s >> %s", source.c_str(), destination.c_str());
  }
  return true;
}

}  // namespace patch
