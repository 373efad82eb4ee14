// The "File" element that the seed and the torrent (for the seed itself) share.
#pragma once

#include <pugixml.hpp>
#include <string>

#include "p2p/torrent/seed_file.h"

namespace p2p {

// Reads "id", "name", "size" and "md5" (not the parts). The torrent's element may leave out the
// id; the seed's may not.
bool ReadSeedFileElement(const pugi::xml_node& node, bool idRequired, SeedEntry& file,
                         std::string* error);
void WriteSeedFileElement(pugi::xml_node& node, const SeedEntry& file);
std::string SaveXml(const pugi::xml_document& document);

}  // namespace p2p
