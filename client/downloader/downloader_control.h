// Runs one download through the downloader program: writes the program carried inside the
// launcher to the client's bin folder, starts it with the job and a fresh loopback channel (whose
// token only the child gets, in its environment), polls its status once a second into the view
// and the progress snapshot, and tells it to quit. Everything runs on the calling (update worker)
// thread and blocks it; RequestCancel (downloader/cancel.h) from another thread ends it early.
#pragma once

#include <string>
#include <string_view>

#include "downloader/downloader_status.h"

namespace downloader {

// The program's bytes as the build embedded them.
std::string_view EmbeddedDownloader();

// Writes the program to clientDir + "bin/zl_downloader.exe" with the run bit set. The first
// call of a launcher run always rewrites the file; later calls reuse an existing one. `path` is
// always set.
[[nodiscard]] bool ExtractDownloader(std::string& path);

void StartDownloader(const std::string& executable, const DownloaderOptions& options);
bool IsDownloaderRunning();
bool SendDownloaderCommand(const std::string& command);
bool QueryDownloaderValue(const std::string& name);
void PollDownloaderStatus(DownloaderStatus& status);

// True on failure: anything but state 15 without an error. Also true when cancelled (the child
// is told to quit and killed if it is still there 3 s later), when the channel breaks before the
// end (the child is stopped the same way), and when the child does not end within 30 polls of
// "quit" (it is killed then).
[[nodiscard]] bool RunP2PDownload(const std::string& descriptionUrl,
                                  const std::string& targetDirectory);

}  // namespace downloader
