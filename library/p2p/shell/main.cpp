// zl_downloader.exe
#include "p2p/shell/entry.h"

// The process's exit code is whatever RunDownloader returns.
int main(int argc, char** argv) {
  return p2p::RunDownloader(argc, argv);
}
