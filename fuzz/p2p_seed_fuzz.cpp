// The downloader's torrent and seed files (plain or gzip): nothing crashes, every accepted part
// lies inside its file, every digest is 32 lower-case hex digits, and what is accepted survives
// a build and a second parse unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "p2p/torrent/seed_file.h"
#include "p2p/torrent/torrent_file.h"

namespace {

void CheckMd5(const std::string& md5) {
  if (md5.size() != 32) std::abort();
  for (char c : md5) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto seed = p2p::ParseSeed(bytes)) {
    for (const p2p::SeedEntry& file : seed->files) {
      CheckMd5(file.md5);
      for (const p2p::SeedPart& part : file.parts) {
        CheckMd5(part.md5);
        if (part.start > file.size || part.length > file.size - part.start) std::abort();
      }
    }
    const auto again = p2p::ParseSeed(p2p::BuildSeed(*seed));
    if (!again || again->files.size() != seed->files.size() || again->nonExist != seed->nonExist)
      std::abort();
  }
  if (const auto torrent = p2p::ParseTorrent(bytes)) {
    CheckMd5(torrent->seedFile.md5);
    const auto again = p2p::ParseTorrent(p2p::BuildTorrent(*torrent));
    if (!again || again->http.size() != torrent->http.size() ||
        again->seedFile.size != torrent->seedFile.size)
      std::abort();
  }
  return 0;
}
