// Archives for the tests, built in memory with the writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "patch/change_records.h"
#include "patch/patch_archive_writer.h"
#include "patch/update_sec.h"

namespace patch_testing {

constexpr std::uint32_t kVersion = 0x0102000Au;  // 1.2.10

struct Section {
  patch::SectionTag tag = patch::SectionTag::kAddf;
  std::uint32_t newLength = 0;
  std::string name;
  std::string data;
};

// The decompressed body of the sections, back to back.
inline std::string Body(const std::vector<Section>& sections) {
  std::string body;
  for (const auto& s : sections)
    body += patch::EncodeSectionHead(s.tag, s.newLength, s.name,
                                     static_cast<std::uint32_t>(s.data.size())) +
            s.data;
  return body;
}

// A whole archive whose decompressed body is `body`.
inline std::string ArchiveOfBody(const std::string& body,
                                 patch::PatchArchiveWriter::Options options = {},
                                 std::uint32_t version = kVersion) {
  patch::PatchArchiveWriter writer(version, options);
  writer.AddBodyBytes(body);
  writer.Finish();
  return writer.TakeOutput();
}

inline std::string Archive(const std::vector<Section>& sections,
                           patch::PatchArchiveWriter::Options options = {}) {
  return ArchiveOfBody(Body(sections), options);
}

// Bytes that bzip2 cannot shrink much (so a block boundary falls where the test wants it).
inline std::string NoisyBytes(std::size_t size, std::uint32_t seed = 1) {
  std::string bytes(size, '\0');
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// What a file holds after a MODI section: its records applied in place, then the length set.
// nullopt when a record is malformed.
inline std::optional<std::string> ApplyRecords(std::string content, std::string_view data,
                                               std::uint32_t newLength) {
  patch::ChangeRecordReader reader(data);
  patch::ChangeRecord record;
  std::size_t position = 0;
  while (reader.Next(record)) {
    position += record.skip;
    if (content.size() < position + record.bytes.size())
      content.resize(position + record.bytes.size(), '\0');
    content.replace(position, record.bytes.size(), record.bytes);
    position += record.bytes.size();
  }
  if (reader.Malformed()) return std::nullopt;
  content.resize(newLength, '\0');
  return content;
}

}  // namespace patch_testing
