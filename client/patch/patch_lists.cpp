/*
 * Parses the delete and move lists from an ADDF section's data and writes them back as text. Both
 * parsers share ForEachLine, which feeds each trimmed line to a callback.
 */
#include "patch/patch_lists.h"

#include "base/text_trim.h"
#include "os/paths.h"

namespace patch {

namespace {

std::string_view Trim(std::string_view line) {
  return base::Trim(line, " \r\n");
}

// Calls `each` with every trimmed line of the data.
template <typename Each>
void ForEachLine(std::string_view data, Each each) {
  // Data ending in LF gives no trailing empty line, but blank lines in between reach the callback
  // as empty: "a\n\nb" gives "a", "", "b".
  while (!data.empty()) {
    const auto end = data.find('\n');
    each(Trim(data.substr(0, end)));
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
  }
}

}  // namespace

bool IsDeleteListName(std::string_view name) {
  return os::EqualsIgnoreCase(name, kDeleteListName);
}

bool IsMoveListName(std::string_view name) {
  return os::EqualsIgnoreCase(name, kMoveListName);
}

void ParseDeleteList(const UpdateSec& section, DeleteList& list) {
  list.clear();
  if (section.tag != SectionTag::kAddf) return;
  ForEachLine(section.data, [&](std::string_view line) {
    if (!line.empty()) list.emplace_back(line);
  });
}

void ParseMoveList(const UpdateSec& section, MoveList& list) {
  list.clear();
  if (section.tag != SectionTag::kAddf) return;
  ForEachLine(section.data, [&](std::string_view line) {
    const auto arrow = line.find(">>");
    // For "a.txt >> " the source is "a.txt" and the destination is empty. A line without ">>" is
    // dropped.
    if (arrow == std::string_view::npos) return;
    list.push_back(MoveListEntry{std::string(Trim(line.substr(0, arrow))),
                                 std::string(Trim(line.substr(arrow + 2)))});
  });
}

std::string DeleteListText(const DeleteList& list) {
  std::string text;
  for (const auto& path : list)
    text.append(path).append("\r\n");
  return text;
}

std::string MoveListText(const MoveList& list) {
  std::string text;
  for (const auto& entry : list)
    text.append(entry.source).append(" >> ").append(entry.destinationDirectory).append("\r\n");
  return text;
}

}  // namespace patch
