// The downloader's start-up options (arguments split at NUL bytes) and the server configuration
// file: nothing crashes, and the clamps hold whatever the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "p2p/config/server_config.h"
#include "p2p/config/start_params.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Splits at every NUL and treats the end as a final separator, so n NULs give n+1 arguments,
  // empty ones included: "a\0\0b" gives "a", "", "b", and empty input gives one empty argument.
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\0') {
      args.emplace_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  p2p::StartParams params = p2p::DefaultStartParams(123, 456);
  // The options update params in place, so the checks below cover the defaults and any value the
  // options replaced.
  p2p::ParseStartOptions(args, params);
  // The directory must end in exactly one backslash and hold no doubled backslash or forward
  // slash.
  if (params.dir.empty() || params.dir.back() != '\\') std::abort();
  if (params.dir.find("\\\\") != std::string::npos || params.dir.find('/') != std::string::npos)
    std::abort();
  if (params.postfix.find_first_of("\"*/:<>?\\|") != std::string::npos) std::abort();
  // The upload limit stays within 3 KiB to 1 GiB (1048576 * 1024 bytes), and the download limit
  // within 10 KiB to 1 GiB.
  if (params.uploadLimit < 3u * 1024u || params.uploadLimit > 1048576u * 1024u) std::abort();
  if (params.downloadLimit < 10u * 1024u || params.downloadLimit > 1048576u * 1024u) std::abort();
  if (params.reportPercentInterval < 1 || params.reportPercentInterval > 100) std::abort();
  if (params.outInfoLevel > 6) std::abort();
  // TCP port 0 is allowed, but UDP needs at least 1.
  if (params.localTcp < 0 || params.localTcp > 65535) std::abort();
  if (params.localUdp < 1 || params.localUdp > 65535) std::abort();
  if (params.interactivePort && *params.interactivePort == 0) std::abort();

  // The same bytes as a server configuration file.
  p2p::ConfigRecord record = p2p::MakeConfigRecord(params);
  // The configuration is parsed from the whole input on its own, independent of the argument
  // split.
  const p2p::ServerConfig config = p2p::ParseServerConfig(bytes);
  p2p::ApplyServerConfig(config, record);
  // Any CDN list in the configuration must show up as a change in the record.
  if (config.cdnList && !record.cdnChanged) std::abort();
  for (const auto& url : record.httpList) {
    if (url.empty() || url.find('|') != std::string::npos) std::abort();
  }
  return 0;
}
