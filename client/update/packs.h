// Resource and expansion packs: self-installing programs downloaded through the downloader and
// run in the client directory. Expansions (set 1: update.ini [JDExp], set 2: [WMExp]) are due
// until the check file their installer creates exists; the classic resource pack ([JDRes]) adds
// the classic resource set.
#pragma once

#include <string>
#include <vector>

#include "update/worker.h"

namespace update {

enum class PackKind { kExpansion, kResourcePack };

// An expansion is not configured when ExpCheckFile is empty (or names a file outside the client
// directory, which its installer could never create there), installed when the check file
// exists, and due otherwise unless ExpShow is "0"; a due one is mandatory when ExpType is "1".
bool ExpansionInstalled(int set);  // true when not configured or installed
bool ExpansionDue(int set, bool& mandatory);
bool OptionalExpansionReady(int set);                 // false only for a due optional expansion
[[nodiscard]] int InstallOptionalExpansion(int set);  // 1 on failure
// The due mandatory expansions of the sets present in clientType, in the order 1, 2.
std::vector<int> PendingExpansions();
[[nodiscard]] bool InstallExpansion(int set);  // true on failure
bool OfferExpansion(int set);  // true: install now (asks the player for an optional one)
// The mirror size of the due optional classic expansion; 0 when there is none, -1 when the size
// query failed.
int ExpansionBytes();

// Fetches the pack's installer into downloadDir; non-zero on failure. For an expansion that is
// not configured or installed nothing is fetched and installerPath stays empty.
int DownloadPack(PackKind kind, int set, std::string& installerPath);
// Runs the installer with `directory` as its current directory and waits for it; true only when
// it started and exited with code 0.
bool RunPackInstaller(const std::string& directory, const std::string& installerPath);

// Worker threads of the window: post kExpansionFinished / kResourcePackFinished when they end.
int ExpansionThread(WorkerWindow& window);
int ResourcePackThread(WorkerWindow& window);

}  // namespace update
