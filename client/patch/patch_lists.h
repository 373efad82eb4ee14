// The delete list and move list that an archive carries in its "del_list.txt" and
// "move_list.txt" sections. Entries stay GBK bytes, as in the archive; the file system edge
// converts them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "patch/update_sec.h"

namespace patch {

// Paths relative to the client directory, in list order.
using DeleteList = std::vector<std::string>;

struct MoveListEntry {
  std::string source;                // relative to the client directory
  std::string destinationDirectory;  // relative to the client directory
  bool operator==(const MoveListEntry&) const = default;
};
using MoveList = std::vector<MoveListEntry>;

// True when the name is one of the two list names, ignoring case.
bool IsDeleteListName(std::string_view name);
bool IsMoveListName(std::string_view name);

// Both empty the list first and leave it empty unless the section is an ADDF section. The data
// is split at each LF; each line loses spaces, CR and LF at both ends. Delete list: every
// non-empty line. Move list: lines holding ">>", split at the first one; a side may be empty.
void ParseDeleteList(const UpdateSec& section, DeleteList& list);
void ParseMoveList(const UpdateSec& section, MoveList& list);

// The list texts as the packer writes them (CR LF line ends), for archives we build.
std::string DeleteListText(const DeleteList& list);
std::string MoveListText(const MoveList& list);

}  // namespace patch
