/*
 * Writes one patch section into the client directory. ApplySection checks the tag and confines the
 * GBK-named target to app::clientDir. An ADDF section then creates the file whole, while a MODI
 * section patches an existing file with change records and sets its new length. In micro-version
 * mode the index of a plain package is read before the changes are written. Entries that index
 * marked with kMicroVersionEntry then have their first 8 data bytes zeroed at their offsets in the
 * changed index. Failures to open loop on a retry prompt.
 */
#include "patch/apply_section.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "core/log.h"
#include "core/startup_state.h"
#include "core/user_prompt.h"
#include "os/files.h"
#include "os/paths.h"
#include "package/entry_codec.h"
#include "package/package.h"
#include "patch/change_records.h"
#include "patch/patch_ui.h"

namespace patch {
namespace {

constexpr const char* kModiOpenFailed =
    "打开要更新的文件[%s]失败!\n更新时，请确保游戏客户端没有运行。\n"
    "若还有问题，请进行客户端修复工具ZpRepair.exe：\n可以通过登录界面上的“其他工具”进入。\n";
constexpr const char* kAddfOpenFailed =
    "增添文件[%s]失败!\n请确认更新时游戏不在运行。\n"
    "也有可能后台有病毒扫描程序正在工作，可以稍等片刻再重试。\n";

// Assembles four bytes little-endian; the top byte is widened first so that the shift cannot reach
// the sign bit of an int.
std::uint32_t U32Le(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Keeps only the id, the offset and the reserved field of a 16-byte index entry; the size at bytes
// 8 to 11 is dropped.
struct RawIndexEntry {
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
  std::uint32_t reserved = 0;
};

// The raw index of a plain package as it stands on disk; nullopt when the file is not one.
std::optional<std::vector<RawIndexEntry>> ReadPackageIndex(UpdateFile& file) {
  char header[package::kHeaderSize];
  if (!file.ReadAt(0, header, sizeof header)) return std::nullopt;
  if (U32Le(header) != package::kPlainMagic) return std::nullopt;
  const std::uint64_t count = U32Le(header + 4);
  const std::uint64_t indexOffset = U32Le(header + 8);
  // count and indexOffset are 64-bit, so the bound check cannot wrap: a count of 0x10000001 times
  // 16 is 0x100000010, not 16. An index that ends exactly at the end of the file passes.
  std::uint64_t size = 0;
  // A count that the file cannot hold is not a package index worth guarding.
  if (!file.Size(size) || indexOffset + count * package::kIndexEntrySize > size)
    return std::nullopt;
  std::string bytes(count * package::kIndexEntrySize, '\0');
  // With a zero count the read is skipped and an empty index is returned.
  if (!bytes.empty() && !file.ReadAt(indexOffset, bytes.data(), bytes.size())) return std::nullopt;
  std::vector<RawIndexEntry> index(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char* e = bytes.data() + i * package::kIndexEntrySize;
    index[i] = {U32Le(e), U32Le(e + 4), U32Le(e + 12)};
  }
  return index;
}

// Entries the old index marked for the micro-version step get their first 8 data bytes zeroed
// at their new place.
bool ClearMarkedEntries(UpdateFile& file, const std::vector<RawIndexEntry>& oldIndex) {
  const auto newIndex = ReadPackageIndex(file);
  // If the patched file is no longer a plain package there is nothing to locate, and that counts
  // as success.
  if (!newIndex) return true;
  for (const auto& old : oldIndex) {
    if (old.reserved != package::kMicroVersionEntry) continue;
    // The binary search relies on the new index being sorted by id.
    const auto found =
        std::lower_bound(newIndex->begin(), newIndex->end(), old.id,
                         [](const RawIndexEntry& e, std::uint32_t id) { return e.id < id; });
    if (found == newIndex->end() || found->id != old.id) continue;
    // Each zeroing is flushed before the next one. The first failure stops the pass and returns
    // false.
    if (!file.WriteAt(found->offset, std::string(8, '\0')) || !file.Flush()) return false;
  }
  return true;
}

// Used only in messages: the name is converted to UTF-8 where possible and appended to clientDir
// without being confined.
std::string TargetForMessages(std::string_view name) {
  return app::clientDir + os::GbkToUtf8(name).value_or(std::string(name));
}

bool ApplyModi(const std::string& target, const UpdateSec& section, bool microVersionMode) {
  UpdateFile file;
  // kExisting means a MODI target must already exist. In micro-version mode a file that cannot be
  // opened is skipped as success; otherwise the user may retry, with Delays().retry between
  // attempts, or cancel.
  while (!file.Open(target, UpdateFile::Mode::kExisting)) {
    if (microVersionMode) return true;
    if (app::AskUser(app::Format(kModiOpenFailed, target.c_str()), "错误", app::MB_RETRYCANCEL) !=
        app::IDRETRY)
      return false;
    Sleep(Delays().retry);
  }
  if (!ApplyChangeRecords(file, section.data, microVersionMode)) return false;
  // The change records only overwrite in place, so the new length is set afterwards, which cuts or
  // extends the file.
  if (!file.SetLength(section.newLength)) {
    app::LogError("设置文件%s的长度失败，错误代码为%d", target.c_str(), errno);
    return false;
  }
  return true;
}

bool ApplyAddf(const std::string& target, const UpdateSec& section) {
  // Failures show up when the file is opened.
  os::CreateDirectories(std::string(os::DirectoryPart(target)));
  UpdateFile file;
  // Cancel shows the update failure with code 23 before returning false; Retry sleeps and tries
  // again.
  while (!file.Open(target, UpdateFile::Mode::kCreate)) {
    if (app::AskUser(app::Format(kAddfOpenFailed, target.c_str()), "错误", app::MB_RETRYCANCEL) !=
        app::IDRETRY) {
      app::ShowUpdateFailure(app::Format("打开文件%s失败", target.c_str()), 23);
      return false;
    }
    Sleep(Delays().retry);
  }
  // The file is cut to 0 first, then written, then set to the data size, so any old content longer
  // than the section cannot survive. An empty section leaves an empty file.
  if (!file.SetLength(0) || !file.WriteAt(0, section.data) ||
      !file.SetLength(section.data.size())) {
    app::LogError("写入文件%s失败，错误代码为%d", target.c_str(), errno);
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> SectionTarget(std::string_view name) {
  const auto utf8 = os::GbkToUtf8(name);
  std::optional<std::string> target;
  // A name that is empty or not valid GBK leaves the target empty.
  if (utf8 && !utf8->empty()) target = os::ConfinePath(app::clientDir, *utf8);
  // A name that resolves to clientDir itself is refused, as is one that ConfinePath rejects.
  if (!target || *target == os::ConfinePath(app::clientDir, "")) {
    app::LogError("拒绝写入客户端目录之外的文件：%s", TargetForMessages(name).c_str());
    return std::nullopt;
  }
  return target;
}

bool ApplySection(const std::string& archiveName, const UpdateSec& section, bool microVersionMode) {
  if (section.tag != SectionTag::kAddf && section.tag != SectionTag::kModi) {
    ShowApplicationMessage(archiveName + "含有不合法的数据节!", app::MB_ICONERROR);
    return false;
  }
  const auto target = SectionTarget(section.name);
  if (!target) return false;
  // Existing targets are made writable first so that a read-only attribute does not block the
  // open.
  if (os::PathExists(*target)) os::MakeWritable(*target);
  if (section.tag == SectionTag::kModi) return ApplyModi(*target, section, microVersionMode);
  return ApplyAddf(*target, section);
}

bool ApplyChangeRecords(UpdateFile& file, std::string_view data, bool microVersionMode) {
  std::optional<std::vector<RawIndexEntry>> guarded;
  // Read before any record is written, so it holds the old marks; when the file is not a plain
  // package this is nullopt and nothing is cleared.
  if (microVersionMode) guarded = ReadPackageIndex(file);
  ChangeRecordReader reader(data);
  ChangeRecord record;
  std::uint64_t position = 0;
  while (reader.Next(record)) {
    // Each skip is counted from the end of the previous write. Skip 4 and write 2 covers bytes 4
    // and 5; a following skip of 3 and write of 1 lands on byte 9.
    position += record.skip;
    if (!file.WriteAt(position, record.bytes)) {
      app::LogError("写入更新数据失败，错误代码为%d", errno);
      return false;
    }
    position += record.bytes.size();
  }
  // Next stops both at the end of the data and on an incomplete record; Malformed tells the two
  // apart.
  if (reader.Malformed()) {
    app::LogError("更新数据节的修改记录不完整");
    return false;
  }
  // Clearing runs after all the records, so it reads the index that the changes produced.
  if (guarded && !ClearMarkedEntries(file, *guarded)) {
    app::LogError("写入更新数据失败，错误代码为%d", errno);
    return false;
  }
  return true;
}

}  // namespace patch
