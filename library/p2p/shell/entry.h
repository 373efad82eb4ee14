// The downloader program from start to exit: options, log, services, channel, watchdog.
#pragma once

namespace p2p {

// Always 0, as the controller expects of every ending.
int RunDownloader(int argc, char** argv);

}  // namespace p2p
