// The downloader's resume state file: nothing crashes, and whatever is accepted builds back to a
// text that parses to the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "p2p/torrent/resume_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto state = p2p::ParseResumeState(bytes);
  if (!state) return 0;
  const auto again = p2p::ParseResumeState(p2p::BuildResumeState(*state));
  if (!again || again->files.size() != state->files.size()) std::abort();
  for (std::size_t i = 0; i < state->files.size(); ++i) {
    if (again->files[i].id != state->files[i].id ||
        again->files[i].completeParts != state->files[i].completeParts ||
        again->files[i].httpBeginLocation != state->files[i].httpBeginLocation)
      std::abort();
  }
  return 0;
}
