// Finds programs started from the client directory that still run while an update wants to
// rewrite their files, waits for them to end, and asks the user to close them.
#pragma once

#include <string>
#include <vector>

namespace patch {

// True when `path` lies in `directory` or below it, compared as the client's file names are:
// ignoring ASCII case, with either separator.
bool IsPathUnder(const std::string& path, const std::string& directory);

// Fills `names` with the program file names of the processes (other than this one and than
// `excluded`) whose program lies under `directory`, in process-list order. True when any.
bool FindClientProcesses(const std::string& directory, std::vector<std::string>& names,
                         const std::string& excluded);

// False when no client program runs (possibly after waiting, or after the user closed them and
// chose Retry); true when the user gave up while some still run.
bool ClientIsRunning();

}  // namespace patch
