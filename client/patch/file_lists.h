// The delete list and move list of a patch archive, run once all of its file sections are in,
// and the directory maker that the moves and the backup share.
#pragma once

#include <string>
#include <string_view>

#include "patch/patch_lists.h"

namespace patch {

// Creates every directory of `relative` below `base` (its last component excluded), with "/" or
// "\" separators. Failures, mostly existing directories, are ignored. False only when the path
// would leave `base`: then nothing is created.
bool MakeDirectories(const std::string& base, std::string_view relative);

// Deletes each listed file of the client directory; a failure is logged and the next entry goes
// on. False when an entry was refused because it leaves the client directory.
bool DeleteListedFiles(const DeleteList& list);

// Moves each source into its destination directory (keeping the source's relative path there),
// replacing an existing target. Stops at the first failure and returns false.
bool MoveListedFiles(const MoveList& list);

}  // namespace patch
