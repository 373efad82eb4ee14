/*
 * Keeps checkinfo.lst, a text list of "path size" lines recording the size of each backed-up file.
 * In writing mode, AddFile measures a file below the base directory and the destructor replaces
 * the list file whole. In reading mode, the constructor parses the file and Verify measures every
 * listed file again and compares sizes. AddFile refuses a list in reading mode and Verify refuses
 * one in writing mode.
 */
#include "patch/check_info_list.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/log.h"
#include "os/files.h"
#include "os/paths.h"

namespace patch {
namespace {

// The size as the launcher measures it (a 32-bit signed number); nullopt when the file cannot
// be opened or measured.
std::optional<std::int32_t> MeasureFile(const std::string& base, const std::string& path) {
  // ConfinePath keeps the measured file below the base; a directory or a missing file gives
  // nullopt.
  const auto full = os::ConfinePath(base, path);
  if (!full || !os::IsRegularFile(*full)) return std::nullopt;
  std::FILE* file = std::fopen(full->c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  long end = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
  std::fclose(file);
  if (end == -1) return std::nullopt;
  // Writing and verifying apply the same narrowing to 32 bits, so the two agree on the stored
  // number.
  return static_cast<std::int32_t>(end);
}

}  // namespace

std::vector<CheckInfoEntry> ParseCheckInfo(std::string_view text) {
  std::vector<CheckInfoEntry> entries;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is still read, and CRLF endings lose their CR.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto space = line.find(' ');
    // A line with no space or with more than one is ignored.
    if (space == std::string_view::npos || line.find(' ', space + 1) != std::string_view::npos)
      continue;
    const std::string size(line.substr(space + 1));
    // atoi gives 0 for text that is not a number, so such a line lists size 0.
    entries.push_back(
        {std::string(line.substr(0, space)), static_cast<std::int32_t>(std::atoi(size.c_str()))});
  }
  return entries;
}

std::string BuildCheckInfo(const std::vector<CheckInfoEntry>& entries) {
  std::string text;
  for (const auto& e : entries)
    text += app::Format("%s %d\r\n", e.path.c_str(), e.size);
  return text;
}

CheckInfoList::CheckInfoList(std::string listFile, std::string baseDirectory, Mode mode)
    : mode_(mode), listFile_(std::move(listFile)), baseDirectory_(std::move(baseDirectory)) {
  if (mode_ == Mode::kReading) entries_ = ParseCheckInfo(os::ReadWholeFile(listFile_).value_or(""));
}

CheckInfoList::~CheckInfoList() {
  // Replaced whole: a restore must never read a list cut short by a crash.
  if (mode_ == Mode::kWriting && !os::ReplaceFileContents(listFile_, BuildCheckInfo(entries_)))
    app::LogError("写入文件%s失败，错误代码为%d", listFile_.c_str(), errno);
}

bool CheckInfoList::AddFile(const std::string& path) {
  if (mode_ != Mode::kWriting) return false;
  const auto size = MeasureFile(baseDirectory_, path);
  if (!size) return false;
  entries_.push_back({path, *size});
  return true;
}

bool CheckInfoList::Verify() const {
  // An empty list fails, so a missing or unreadable list file never counts as verified.
  if (mode_ != Mode::kReading || entries_.empty()) return false;
  for (const auto& e : entries_) {
    const auto size = MeasureFile(baseDirectory_, e.path);
    if (!size || *size != e.size) return false;
  }
  return true;
}

bool CheckInfoList::ContainsLauncher() const {
  // Only this exact name counts: the comparison is case-sensitive and matches no subdirectory
  // path.
  for (const auto& e : entries_)
    if (e.path == "zp.exe") return true;
  return false;
}

std::vector<std::string> CheckInfoList::Names() const {
  std::vector<std::string> names;
  for (const auto& e : entries_)
    names.push_back(e.path);
  return names;
}

}  // namespace patch
