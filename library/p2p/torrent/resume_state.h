// The resume state file (name + ".Download_Info_Data"): which parts of which file are complete
// and where each file's sequential HTTP download begins. Sections "[" + name + "]" with
// "key = value" lines; parse and build work on bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "p2p/torrent/ids.h"

namespace p2p {

struct ResumeFile {
  FileId id;
  std::vector<PartId> completeParts;
  std::uint32_t httpBeginLocation = 0;
};

struct ResumeState {
  std::vector<ResumeFile> files;  // in the order of "AllFileId"
};

std::string BuildResumeState(const ResumeState& state);
// nullopt when "Global" "AllFileId" is missing, a listed file has no section with both keys, or
// a number is malformed: a damaged resume state means a full scan, never trusting half of it.
[[nodiscard]] std::optional<ResumeState> ParseResumeState(std::string_view bytes);

}  // namespace p2p
