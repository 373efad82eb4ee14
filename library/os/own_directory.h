// Folders of fixed names in places other users may write to (/tmp). Anybody could make such a
// folder first, to take our names (the launcher would find every instance slot taken) or to read
// and replace our files, so a folder is used only when it is ours: a real directory, not a link,
// owned by this user, its mode tightened to 0700 when it was looser.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace os {

// How many names OwnDirectory tries: `path`, then "path-1" ... "path-99".
inline constexpr int kOwnDirectoryNames = 100;

// The folder of ours for `path`: the first of its names that already is ours, else the first
// that can be made (mode 0700). Preferring one that exists keeps every process of the user on the
// same folder even after a refused name went away. nullopt when no name can be used (`path`'s
// parent is missing, or all names are taken). Each name passed over because it exists and is not
// ours goes to `refused` with the reason ("PATH: owner 0, mode 0755").
std::optional<std::string> OwnDirectory(const std::string& path,
                                        std::vector<std::string>* refused = nullptr);

}  // namespace os
