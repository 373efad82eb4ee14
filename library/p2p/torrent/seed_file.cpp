/*
 * Parses and builds the XML seed. Its Root holds an "Exist" list of File elements, each with its
 * Part elements, and a "NonExist" list of names. ParseSeed first unpacks gzip input, then for each
 * File reads its attributes through ReadSeedFileElement, reads its parts in document order and
 * checks that they tile the file before keeping it. The first failure ends the parse with its
 * reason. BuildSeed writes the same elements as plain XML, and Gzip packs bytes into the gzip form
 * that GunzipIfCompressed recognises by its two leading bytes.
 */
#include "p2p/torrent/seed_file.h"

#include <zlib.h>

#include <pugixml.hpp>
#include <set>
#include <sstream>

#include "p2p/torrent/seed_xml.h"
#include "p2p/torrent/xml_numbers.h"

namespace p2p {
namespace {

// Returns false so callers can write "return Fail(...)"; error may be null when the caller wants
// no reason.
bool Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

// Start is checked against the size before size - start is taken, so the subtraction cannot wrap;
// e.g. size 100, start 90, length 20 fails because 20 > 10.
bool ReadPart(const pugi::xml_node& node, SeedEntry& file, std::string* error) {
  SeedPart part;
  const auto id = ParseUnsigned(node.attribute("id").value(), UINT32_MAX);
  const auto start = ParseUnsigned(node.attribute("start").value(), UINT64_MAX);
  const auto length = ParseUnsigned(node.attribute("length").value(), UINT64_MAX);
  const auto md5 = NormalizeMd5(node.attribute("md5").value());
  // The empty-attribute check is needed because NormalizeMd5 turns an empty value into 32 zeros.
  if (!id || !start || !length || !md5 || node.attribute("md5").empty())
    return Fail(error, "a Part of " + file.name + " lacks a valid id, start, length or md5");
  // A part past the file's end would make the writer grow the file beyond its seed size.
  if (*start > file.size || *length > file.size - *start)
    return Fail(error, "a Part of " + file.name + " lies outside the file");
  if (*length == 0 || *length > kMaxPartLength)
    return Fail(error, "a Part of " + file.name + " is empty or longer than " +
                           std::to_string(kMaxPartLength) + " bytes");
  part.id = PartId(static_cast<std::uint32_t>(*id));
  part.start = *start;
  part.length = *length;
  part.md5 = *md5;
  file.parts.push_back(std::move(part));
  return true;
}

// The parts must tile the file: whatever is not covered would never be fetched or checked, and
// overlapping parts would be written twice with different bytes.
bool CheckTiling(const SeedEntry& file, std::string* error) {
  // End tracks where the next part must begin; e.g. parts (0,40),(40,60) in a 100-byte file pass,
  // while (0,40),(50,50) fail at 50 != 40. A 0-byte file with no parts passes, since end 0 equals
  // size 0.
  std::uint64_t end = 0;
  std::set<PartId> ids;
  for (const SeedPart& part : file.parts) {
    if (part.start != end)
      return Fail(error, "the Parts of " + file.name + " leave a gap, overlap or are out of order");
    if (!ids.insert(part.id).second)
      return Fail(error, "a Part id of " + file.name + " is given twice");
    // This cannot overflow, because ReadPart already kept start + length within the file size.
    end = part.start + part.length;
  }
  if (end != file.size) return Fail(error, "the Parts of " + file.name + " do not cover the file");
  return true;
}

// Only bytes below 0x20 and DEL count, so bytes from 0x80 up, as in UTF-8 names, pass.
bool HasControlCharacter(std::string_view name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

}  // namespace

bool ReadSeedFileElement(const pugi::xml_node& node, bool idRequired, SeedEntry& file,
                         std::string* error) {
  const pugi::xml_attribute idAttr = node.attribute("id");
  const auto id = ParseUnsigned(idAttr.value(), UINT32_MAX);
  const auto size = ParseUnsigned(node.attribute("size").value(), UINT64_MAX);
  const auto md5 = NormalizeMd5(node.attribute("md5").value());
  // An id that is present but malformed fails even when not required; a missing optional id
  // becomes 0.
  if ((idAttr || idRequired) && !id) return Fail(error, "a File lacks a valid id");
  if (node.attribute("name").empty() || !size || !md5 || node.attribute("md5").empty())
    return Fail(error, "a File lacks a valid name, size or md5");
  if (HasControlCharacter(node.attribute("name").value()))
    return Fail(error, "a File name holds a control character");
  file.id = FileId(id ? static_cast<std::uint32_t>(*id) : 0u);
  file.name = node.attribute("name").value();
  file.size = *size;
  file.md5 = *md5;
  return true;
}

void WriteSeedFileElement(pugi::xml_node& node, const SeedEntry& file) {
  // The id is always written, even 0 for an entry that had none.
  node.append_attribute("id") = std::to_string(file.id.value).c_str();
  node.append_attribute("name") = file.name.c_str();
  node.append_attribute("size") = std::to_string(file.size).c_str();
  node.append_attribute("md5") = file.md5.c_str();
}

std::string SaveXml(const pugi::xml_document& document) {
  std::ostringstream out;
  // Output is indented by two spaces and encoded as UTF-8.
  document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

std::optional<Seed> ParseSeed(std::string_view bytes, std::string* error) {
  std::string xml;
  // Plain XML is copied through unchanged.
  if (!GunzipIfCompressed(bytes, xml, error)) return std::nullopt;
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    Fail(error, std::string("not XML: ") + parsed.description());
    return std::nullopt;
  }
  const pugi::xml_node root = document.child("Root");
  if (!root) {
    Fail(error, "no Root element");
    return std::nullopt;
  }
  Seed seed;
  // Without an Exist element the range is empty, and the seed has no files.
  for (const pugi::xml_node& node : root.child("Exist").children("File")) {
    SeedEntry file;
    if (!ReadSeedFileElement(node, true, file, error)) return std::nullopt;
    for (const pugi::xml_node& partNode : node.children("Part")) {
      if (!ReadPart(partNode, file, error)) return std::nullopt;
    }
    if (!CheckTiling(file, error)) return std::nullopt;
    seed.files.push_back(std::move(file));
  }
  for (const pugi::xml_node& node : root.child("NonExist").children("File")) {
    if (node.attribute("name").empty() || HasControlCharacter(node.attribute("name").value())) {
      Fail(error, "a NonExist File has no name or one with a control character");
      return std::nullopt;
    }
    seed.nonExist.emplace_back(node.attribute("name").value());
  }
  return seed;
}

std::string BuildSeed(const Seed& seed) {
  pugi::xml_document document;
  // Exist and NonExist are written even when empty.
  pugi::xml_node root = document.append_child("Root");
  pugi::xml_node exist = root.append_child("Exist");
  for (const SeedEntry& file : seed.files) {
    pugi::xml_node node = exist.append_child("File");
    WriteSeedFileElement(node, file);
    for (const SeedPart& part : file.parts) {
      pugi::xml_node partNode = node.append_child("Part");
      partNode.append_attribute("id") = std::to_string(part.id.value).c_str();
      partNode.append_attribute("start") = std::to_string(part.start).c_str();
      partNode.append_attribute("length") = std::to_string(part.length).c_str();
      partNode.append_attribute("md5") = part.md5.c_str();
    }
  }
  pugi::xml_node nonExist = root.append_child("NonExist");
  for (const std::string& name : seed.nonExist)
    nonExist.append_child("File").append_attribute("name") = name.c_str();
  return SaveXml(document);
}

bool GunzipIfCompressed(std::string_view bytes, std::string& out, std::string* error,
                        std::size_t maxSize) {
  // Input shorter than two bytes, or not starting with 1f 8b, is taken as plain.
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1f ||
      static_cast<unsigned char>(bytes[1]) != 0x8b) {
    out.assign(bytes);
    return true;
  }
  z_stream stream{};
  // Adding 16 to MAX_WBITS makes zlib expect a gzip header and trailer.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return Fail(error, "zlib failed to start");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  out.clear();
  char buffer[64 * 1024];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    rc = inflate(&stream, Z_NO_FLUSH);
    // Any zlib error leaves rc short of Z_STREAM_END and is reported below as damage.
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buffer, sizeof buffer - stream.avail_out);
    // The size is checked after each chunk, so out may briefly exceed maxSize by up to one buffer
    // before the failure.
    if (out.size() > maxSize) {
      inflateEnd(&stream);
      return Fail(error, "the gzip stream unpacks to too much data");
    }
    // Once all input is consumed while output room remains and the stream has not ended, the input
    // was cut short. rc stays Z_OK, and the input is reported as damaged below.
    if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) break;
  }
  // Bytes after the end of the first gzip stream are ignored.
  inflateEnd(&stream);
  if (rc != Z_STREAM_END) return Fail(error, "the gzip stream is damaged or cut short");
  return true;
}

std::string Gzip(std::string_view bytes) {
  z_stream stream{};
  // Uses the best compression with a gzip wrapper.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The buffer is sized from deflateBound plus slack, so the single Z_FINISH call below can write
  // the whole stream.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // total_out trims the buffer to the bytes actually written.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace p2p
