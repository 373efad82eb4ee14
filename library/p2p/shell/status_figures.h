// The progress figures of the "stat" and "get pct" answers, from the download's byte counters.
#pragma once

#include <cstdint>

#include "p2p/fs/file_system.h"

namespace p2p {

struct StatusFigures {
  double percentage = 0;            // complete / total
  double percentageDownloaded = 0;  // downloaded / total
  double curUpdatePercentage = 0;   // progress of this run alone
  std::uint64_t incompleteBytes = 0;
};

// Each ratio is 100 when its two counts are equal (also before anything is known, 0 of 0).
inline StatusFigures ComputeStatusFigures(const DownloadCounters& c) {
  StatusFigures f;
  const double total = static_cast<double>(c.totalBytes);
  f.percentage = c.completeBytes == c.totalBytes
                     ? 100.0
                     : static_cast<double>(c.completeBytes) / total * 100.0;
  f.percentageDownloaded = c.downloadedBytes == c.totalBytes
                               ? 100.0
                               : static_cast<double>(c.downloadedBytes) / total * 100.0;
  f.curUpdatePercentage =
      c.totalBytes == c.completeBytesAtStart
          ? 100.0
          : (static_cast<double>(c.downloadedBytes) - static_cast<double>(c.completeBytesAtStart)) /
                (total - static_cast<double>(c.completeBytesAtStart)) * 100.0;
  f.incompleteBytes = c.totalBytes > c.completeBytes ? c.totalBytes - c.completeBytes : 0;
  return f;
}

}  // namespace p2p
