#include "os/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "base/text_trim.h"
#include "os/files.h"
#include "os/paths.h"

namespace os {

namespace {

// Every profile call of the process takes this lock, so a read-modify-write of one thread never
// interleaves with another's and no update is lost.
std::mutex& ProfileMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string_view Trim(std::string_view s) {
  return base::Trim(s, " \t");
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

struct Line {
  std::size_t begin;  // first byte
  std::size_t end;    // end of the content: before CR LF, LF or a final lone CR
  std::size_t next;   // first byte of the next line
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    const std::size_t stop = lf == std::string_view::npos ? text.size() : lf;
    std::size_t end = stop;
    if (end > pos && text[end - 1] == '\r') --end;
    lines.push_back({pos, end, lf == std::string_view::npos ? text.size() : lf + 1});
    pos = lines.back().next;
  }
  return lines;
}

enum class Kind { kOther, kSection, kKey };

struct Parsed {
  Kind kind = Kind::kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // trimmed, quotes still on
};

Parsed ParseLine(std::string_view content) {
  Parsed parsed;
  const std::string_view text = Trim(content);
  if (text.empty() || text.front() == ';') return parsed;
  if (text.front() == '[') {
    std::string_view name = text.substr(1);
    const std::size_t close = name.find(']');
    if (close != std::string_view::npos) name = name.substr(0, close);
    parsed.kind = Kind::kSection;
    parsed.name = Trim(name);
    return parsed;
  }
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return parsed;
  parsed.kind = Kind::kKey;
  parsed.name = Trim(text.substr(0, eq));
  parsed.value = Trim(text.substr(eq + 1));
  return parsed;
}

// Where a section and key are in a file. Lines before the first header are in no section.
struct Location {
  std::optional<std::size_t> key;             // first matching key line in any copy of the section
  std::optional<std::size_t> section;         // header of the first copy of the section
  std::optional<std::size_t> lastKeyOfFirst;  // last key line of that first copy
};

Location Find(std::string_view text, const std::vector<Line>& lines, std::string_view section,
              std::string_view key) {
  Location found;
  bool inMatching = false;
  bool inFirst = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Parsed parsed = ParseLine(text.substr(lines[i].begin, lines[i].end - lines[i].begin));
    if (parsed.kind == Kind::kSection) {
      inMatching = EqualsIgnoreCase(parsed.name, section);
      inFirst = inMatching && !found.section;
      if (inFirst) found.section = i;
    } else if (parsed.kind == Kind::kKey && inMatching) {
      if (inFirst) found.lastKeyOfFirst = i;
      if (!found.key && EqualsIgnoreCase(parsed.name, key)) found.key = i;
    }
  }
  return found;
}

// The line break to add before appending to `text` so that new lines start on a line of their
// own.
std::string_view BreakBeforeAppend(std::string_view text, std::string_view eol) {
  if (text.empty() || text.back() == '\n') return "";
  if (text.back() == '\r') return "\n";  // complete the lone CR rather than leave it dangling
  return eol;
}

}  // namespace

std::optional<std::string_view> ProfileLookup(std::string_view text, std::string_view section,
                                              std::string_view key) {
  const auto lines = SplitLines(text);
  const Location found = Find(text, lines, section, key);
  if (!found.key) return std::nullopt;
  const Line& line = lines[*found.key];
  return Unquote(ParseLine(text.substr(line.begin, line.end - line.begin)).value);
}

std::string ProfileUpdate(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view value) {
  // Keep the file's line-end style, judged by its first break; a new file gets CR LF.
  std::string_view eol = "\r\n";
  const std::size_t firstLf = text.find('\n');
  if (firstLf != std::string_view::npos && (firstLf == 0 || text[firstLf - 1] != '\r')) eol = "\n";

  std::string entry;
  entry.reserve(key.size() + value.size() + 1);
  entry.append(key).append("=").append(value);

  const auto lines = SplitLines(text);
  const Location found = Find(text, lines, section, key);
  std::string out;
  out.reserve(text.size() + section.size() + entry.size() + 8);
  if (found.key) {
    // Replace the line's content and keep its own line break.
    const Line& line = lines[*found.key];
    out.append(text.substr(0, line.begin)).append(entry).append(text.substr(line.end));
  } else if (found.section) {
    const std::size_t after = lines[found.lastKeyOfFirst.value_or(*found.section)].next;
    const std::string_view head = text.substr(0, after);
    out.append(head).append(BreakBeforeAppend(head, eol)).append(entry).append(eol);
    out.append(text.substr(after));
  } else {
    out.append(text).append(BreakBeforeAppend(text, eol));
    out.append("[").append(section).append("]").append(eol).append(entry).append(eol);
  }
  return out;
}

std::string GetProfileString(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view defaultValue,
                             std::size_t bufferSize) {
  if (bufferSize == 0) return std::string();
  std::lock_guard<std::mutex> lock(ProfileMutex());
  const std::optional<std::string> text = ReadWholeFile(path);
  std::string_view result = defaultValue;
  if (text) {
    if (auto value = ProfileLookup(*text, section, key)) result = *value;
  }
  return std::string(result.substr(0, bufferSize - 1));
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
  std::lock_guard<std::mutex> lock(ProfileMutex());

  // Write through a symbolic link rather than replace the link with a plain file.
  std::string target = path;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }

  std::string text;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode)) return false;
    auto bytes = ReadWholeFile(target);
    if (!bytes) return false;
    text = std::move(*bytes);
  } else if (errno != ENOENT) {
    return false;
  }

  return ReplaceFileContents(target, ProfileUpdate(text, section, key, value));
}

}  // namespace os
