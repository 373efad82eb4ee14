/*
 * Parses and builds the torrent XML. Root holds "Server" (Http mirrors with url and factor,
 * Tracker entries with ip and port), "Extra" (optional TotalSize and DefaultConfigFile) and
 * "Exist" with one File describing the seed. Parsing reads these in that order and stops at the
 * first bad element with its reason. The seed's File goes through the same reader as the seed
 * file's entries, but with the id optional. BuildTorrent writes the elements in the same order and
 * leaves out unset extras.
 */
#include "p2p/torrent/torrent_file.h"

#include <pugixml.hpp>

#include "p2p/torrent/seed_xml.h"
#include "p2p/torrent/xml_numbers.h"

namespace p2p {
namespace {

// Returns nullopt so every failure can be "return Fail(...)".
std::optional<Torrent> Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return std::nullopt;
}

}  // namespace

std::optional<Torrent> ParseTorrent(std::string_view bytes, std::string* error) {
  pugi::xml_document document;
  // Unlike the seed, a torrent is read only as plain XML, with no gzip step.
  const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size());
  if (!parsed) return Fail(error, std::string("not XML: ") + parsed.description());
  const pugi::xml_node root = document.child("Root");
  if (!root) return Fail(error, "no Root element");
  Torrent torrent;
  // A missing Server gives an empty child list, so a torrent with no mirrors or trackers still
  // parses.
  const pugi::xml_node server = root.child("Server");
  for (const pugi::xml_node& node : server.children("Http")) {
    // A factor may be negative, as long as it fits an int32.
    const auto factor = ParseSigned(node.attribute("factor").value(), INT32_MIN, INT32_MAX);
    if (node.attribute("url").empty() || !factor)
      return Fail(error, "an Http server lacks a valid url or factor");
    torrent.http.push_back({node.attribute("url").value(), static_cast<int>(*factor)});
  }
  for (const pugi::xml_node& node : server.children("Tracker")) {
    // The bound of 65535 makes the cast to 16 bits exact; port "0" is accepted.
    const auto port = ParseUnsigned(node.attribute("port").value(), 65535);
    if (node.attribute("ip").empty() || !port)
      return Fail(error, "a Tracker lacks a valid ip or port");
    torrent.trackers.push_back({node.attribute("ip").value(), static_cast<std::uint16_t>(*port)});
  }
  const pugi::xml_node extra = root.child("Extra");
  if (const pugi::xml_node total = extra.child("TotalSize")) {
    const auto size = ParseUnsigned(total.attribute("size").value(), UINT64_MAX);
    if (!size) return Fail(error, "TotalSize lacks a valid size");
    torrent.totalSize = *size;
  }
  if (const pugi::xml_node config = extra.child("DefaultConfigFile")) {
    const pugi::xml_attribute path = config.attribute("default_config_file");
    // Only a missing attribute fails; an empty one is kept as an empty path.
    if (!path) return Fail(error, "DefaultConfigFile lacks default_config_file");
    torrent.defaultConfigFile = path.value();
  }
  // Only the first File under Exist is read; any later ones are ignored.
  const pugi::xml_node file = root.child("Exist").child("File");
  if (!file) return Fail(error, "no Exist File element describes the seed");
  // ReadSeedFileElement has already set the reason.
  if (!ReadSeedFileElement(file, false, torrent.seedFile, error)) return std::nullopt;
  return torrent;
}

std::string BuildTorrent(const Torrent& torrent) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("Root");
  pugi::xml_node server = root.append_child("Server");
  for (const HttpSource& http : torrent.http) {
    pugi::xml_node node = server.append_child("Http");
    node.append_attribute("url") = http.url.c_str();
    node.append_attribute("factor") = std::to_string(http.factor).c_str();
  }
  for (const TrackerAddress& tracker : torrent.trackers) {
    pugi::xml_node node = server.append_child("Tracker");
    node.append_attribute("ip") = tracker.ip.c_str();
    node.append_attribute("port") = std::to_string(tracker.port).c_str();
  }
  pugi::xml_node extra = root.append_child("Extra");
  // A size of 0 is still written, because only an unset optional is left out.
  if (torrent.totalSize)
    extra.append_child("TotalSize").append_attribute("size") =
        std::to_string(*torrent.totalSize).c_str();
  if (torrent.defaultConfigFile)
    extra.append_child("DefaultConfigFile").append_attribute("default_config_file") =
        torrent.defaultConfigFile->c_str();
  pugi::xml_node exist = root.append_child("Exist");
  pugi::xml_node file = exist.append_child("File");
  WriteSeedFileElement(file, torrent.seedFile);
  return SaveXml(document);
}

}  // namespace p2p
