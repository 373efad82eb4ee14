/*
 * Reads and writes the resume state as text. A "[Global]" section lists the file ids in
 * "AllFileId", joined by '|', and each id then has its own section holding "CompletePartId" and
 * "HttpBeginLocation". Parsing first gathers every key of every section into maps, then walks
 * AllFileId and builds one ResumeFile per listed id. Any missing section, key or number fails the
 * whole parse. Build writes the same layout in the order of state.files, so its output parses
 * back.
 */
#include "p2p/torrent/resume_state.h"

#include <map>

#include "base/text_trim.h"
#include "p2p/torrent/xml_numbers.h"

namespace p2p {
namespace {

using Sections = std::map<std::string, std::map<std::string, std::string>, std::less<>>;

// Blanks on both sides, and the CR of a CR LF line end.
std::string_view Trim(std::string_view text) {
  return base::TrimBack(base::TrimFront(text, " \t"), " \t\r");
}

// "a|b|c" as numbers; an empty text is an empty list.
std::optional<std::vector<std::uint32_t>> ParseList(std::string_view text) {
  std::vector<std::uint32_t> values;
  // An empty value is an empty list, so a file with no complete parts ("CompletePartId = ") is
  // accepted, but "3|" fails because its last piece is empty.
  if (text.empty()) return values;
  while (true) {
    const std::size_t bar = text.find('|');
    // For the last piece, bar is npos and substr takes the rest; e.g. "3| 7" trims to "3" and "7"
    // and gives {3, 7}.
    const auto value = ParseUnsigned(Trim(text.substr(0, bar)), UINT32_MAX);
    if (!value) return std::nullopt;
    values.push_back(static_cast<std::uint32_t>(*value));
    if (bar == std::string_view::npos) return values;
    text.remove_prefix(bar + 1);
  }
}

// Works for any id type through its value; e.g. {FileId(1), FileId(4)} gives "1|4".
template <class Number>
std::string JoinIds(const std::vector<Number>& values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) text += '|';
    text += std::to_string(values[i].value);
  }
  return text;
}

}  // namespace

std::string BuildResumeState(const ResumeState& state) {
  std::vector<FileId> ids;
  for (const ResumeFile& file : state.files)
    ids.push_back(file.id);
  std::string out = "[Global]\nAllFileId = " + JoinIds(ids) + "\n";
  for (const ResumeFile& file : state.files) {
    out.append("[").append(std::to_string(file.id.value)).append("]\n");
    out.append("CompletePartId = ").append(JoinIds(file.completeParts)).append("\n");
    out.append("HttpBeginLocation = ").append(std::to_string(file.httpBeginLocation)).append("\n");
  }
  return out;
}

std::optional<ResumeState> ParseResumeState(std::string_view bytes) {
  Sections sections;
  std::map<std::string, std::string>* current = nullptr;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view line = Trim(bytes.substr(0, end));
    // The last line may lack a newline; then the whole remainder is consumed.
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.back() != ']') return std::nullopt;
      // A header seen twice yields the same map, so its keys merge and a later key overwrites an
      // earlier one; a lone "[" fails above because its last character is not ']'.
      current = &sections[std::string(line.substr(1, line.size() - 2))];
      continue;
    }
    const std::size_t equals = line.find('=');
    // A key line before any header, or a line without '=', fails; the value keeps any later '='
    // signs.
    if (!current || equals == std::string_view::npos) return std::nullopt;
    (*current)[std::string(Trim(line.substr(0, equals)))] =
        std::string(Trim(line.substr(equals + 1)));
  }
  const auto global = sections.find("Global");
  if (global == sections.end() || !global->second.count("AllFileId")) return std::nullopt;
  const auto ids = ParseList(global->second.at("AllFileId"));
  if (!ids) return std::nullopt;
  ResumeState state;
  for (std::uint32_t id : *ids) {
    // Sections are found by the id's decimal text, so a section written "[007]" does not match id
    // 7, whose text is "7".
    const auto section = sections.find(std::to_string(id));
    if (section == sections.end()) return std::nullopt;
    const auto& keys = section->second;
    if (!keys.count("CompletePartId") || !keys.count("HttpBeginLocation")) return std::nullopt;
    const auto parts = ParseList(keys.at("CompletePartId"));
    // The begin location must fit in 32 bits, like the field it fills.
    const auto begin = ParseUnsigned(keys.at("HttpBeginLocation"), UINT32_MAX);
    if (!parts || !begin) return std::nullopt;
    ResumeFile file;
    file.id = FileId(id);
    for (std::uint32_t part : *parts)
      file.completeParts.emplace_back(part);
    file.httpBeginLocation = static_cast<std::uint32_t>(*begin);
    state.files.push_back(std::move(file));
  }
  return state;
}

}  // namespace p2p
