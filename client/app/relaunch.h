// The bootstrap relaunch: zp.exe copies itself into bin and starts the copy in window mode, so
// that an update may replace the zp.exe in the client directory.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/startup_state.h"

namespace app {

// Copies a file, replacing the target; tests replace it to make copies fail.
using CopyFunction = std::function<bool(const std::string& from, const std::string& to)>;

// Where the copy of the launcher goes: `binTarget` when the copy succeeds (two tries 500 ms
// apart) or when the file already there has the same MD5 as `source`; otherwise `tempTarget`
// after the same two tries. nullopt when that fails too, or there is no `tempTarget`.
std::optional<std::string> PrepareRelaunchCopy(const std::string& source,
                                               const std::string& binTarget,
                                               const std::optional<std::string>& tempTarget,
                                               const CopyFunction& copy);

// The copy's place in the temporary folder: "zp.exe" in a folder of this user's own there
// ("zerulan-<uid>", see os::OwnDirectory), as a fixed name straight in a folder every user writes
// to may be somebody else's file. nullopt when no such folder can be had.
std::optional<std::string> TempRelaunchTarget();

// `"target" __only_for_zp_exe__ "dir" sub auto code port`; nullopt when it would not fit the
// 1023 characters the window process's command line may have.
std::optional<std::string> BuildRelaunchCommandLine(const std::string& target,
                                                    const std::string& directory,
                                                    const LaunchParameters& params);

// Copies "zp.exe" of the current directory into its bin folder (or the temporary folder) and
// starts the copy there in window mode. True when the copy was started.
bool RelaunchFromBin(const CopyFunction& copy = {});

// The bootstrap mode: without a platform, shows the starting progress on the console, relaunches
// and reports a failure to the user. Returns whether the window process was started.
bool RunBootstrapMode();

}  // namespace app
