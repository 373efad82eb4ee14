// The torrent file: where to download from (HTTP mirrors with weights, trackers), extras, and the
// name, size and MD5 of the seed file. XML, root "Root"; parse and build work on bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "p2p/torrent/seed_file.h"

namespace p2p {

struct HttpSource {
  std::string url;  // an HTTP base URL
  int factor = 0;   // the server's weight
};

struct TrackerAddress {
  std::string ip;
  std::uint16_t port = 0;
};

struct Torrent {
  std::vector<HttpSource> http;
  std::vector<TrackerAddress> trackers;
  std::optional<std::uint64_t> totalSize;
  std::optional<std::string> defaultConfigFile;  // the server configuration file's path
  SeedEntry seedFile;                            // name, size and md5 of the seed; no parts
};

// nullopt with a reason when the "Exist" "File" element is missing or an attribute is malformed.
[[nodiscard]] std::optional<Torrent> ParseTorrent(std::string_view bytes,
                                                  std::string* error = nullptr);
std::string BuildTorrent(const Torrent& torrent);

}  // namespace p2p
