// The interface of the optional log library "p2plog.dll" (an ELF shared object here). The
// program looks up two exports, "Create" and "Release"; the object Create returns carries the
// version it was built for and the one operation the program needs.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Raised whenever P2PLogApi or the exports change; both sides must agree.
#define P2PLOG_INTERFACE_VERSION 1u

struct P2PLogApi {
  std::uint32_t version;
  // Writes one line (without line end) when `level` is at most the level given to Create.
  void (*Write)(P2PLogApi* self, int level, const char* text, std::size_t length);
};

// Opens <directory>/<fileName>, first moving the previous logs one number up and deleting those
// beyond maxOldLog ("p2p.log" -> "p2p.log.1" -> ...). `directory` ends in "/". nullptr when the
// version differs or the file cannot be opened.
typedef P2PLogApi* (*P2PLogCreateFn)(std::uint32_t version, const char* directory,
                                     const char* fileName, int level, int maxOldLog);
typedef void (*P2PLogReleaseFn)(P2PLogApi* log);
}
