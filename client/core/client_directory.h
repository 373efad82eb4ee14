// The client directory: directory texts in the launcher's form, which resource sets it holds, and
// starting its programs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Every run of "/" and "\" becomes one "/". With addTrailing the result ends in exactly one "/";
// without it a trailing run stays as one "/". An empty path stays empty.
std::string NormalizeDirectory(std::string_view path, bool addTrailing);

// Returns the next random number of a probe; the default seeds the C generator with the time at
// each probe and calls rand().
using ProbeRandom = std::function<int()>;

// The files whose presence marks the classic resource set in the client directory, in probe
// order (tools and tests that lay out a client use them too).
const std::vector<const char*>& ClassicProbeFiles();

// Flag 1 when the classic resource set is present in `dir`, flag 2 when the "vmres" set is;
// 0 when neither (callers take that as 1). With more than five files a probe opens five chosen
// at random, repeats allowed; otherwise all of them.
int DetectClientType(const std::string& dir, ProbeRandom random = {});

// Starts clientDir's program `exe` with "exe args" as its command line (or "exe" alone) and
// clientDir as its current directory; never waits.
bool StartProcessInClientDir(std::string_view exe, std::optional<std::string_view> args = {});

}  // namespace app
