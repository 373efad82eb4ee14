// Writes one section of a patch archive into the client directory: an ADDF section replaces the
// target's whole content, a MODI section patches it in place with its change records.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "patch/update_file.h"
#include "patch/update_sec.h"

namespace patch {

// clientDir joined with a section name (GBK), kept inside the client directory and matched
// case-insensitively against the disk. nullopt, with an error line in the log, for a name that
// would leave the directory or is not GBK text.
std::optional<std::string> SectionTarget(std::string_view name);

// `archiveName` names the archive in messages. False when the section was not applied and the
// archive must stop; the user has seen why.
bool ApplySection(const std::string& archiveName, const UpdateSec& section, bool microVersionMode);

// Runs the change records of a MODI section on the open target. In micro-version mode the
// package index guard clears the first 8 bytes of entries that the patch marked. False when the
// records are malformed or a write fails.
bool ApplyChangeRecords(UpdateFile& file, std::string_view data, bool microVersionMode);

}  // namespace patch
