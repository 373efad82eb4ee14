#include "os/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

namespace os {

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The non-empty components of a path written with either separator.
std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && IsSeparator(path[i]))
      ++i;
    const std::size_t start = i;
    while (i < path.size() && !IsSeparator(path[i]))
      ++i;
    if (i > start) parts.push_back(path.substr(start, i - start));
  }
  return parts;
}

bool EntryExists(const std::string& path) {
  struct stat st;
  // lstat: a symbolic link is a name in its directory even when it points nowhere.
  return lstat(path.c_str(), &st) == 0;
}

// The name in `directory` that equals `name` ignoring ASCII case; when several do, the least in
// byte order, so the choice does not depend on the order the directory lists them in.
std::optional<std::string> FindIgnoringCase(const std::string& directory, std::string_view name) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.empty() ? "." : directory.c_str()),
                                          closedir);
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view candidate(entry->d_name);
    if (!EqualsIgnoreCase(candidate, name)) continue;
    if (!best || candidate < *best) best = std::string(candidate);
  }
  return best;
}

// Appends `components` to `base` (which ends in "/" or is empty), matching each against the disk
// ignoring case until one matches nothing; that one and the rest are appended as written.
std::string AppendResolved(std::string base, const std::vector<std::string_view>& components) {
  bool resolving = true;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string_view component = components[i];
    if (resolving) {
      const std::string exact = base + std::string(component);
      if (!EntryExists(exact)) {
        if (auto found = FindIgnoringCase(base, component)) {
          base += *found;
        } else {
          resolving = false;
          base += component;
        }
      } else {
        base = exact;
      }
    } else {
      base += component;
    }
    if (i + 1 < components.size()) base += '/';
  }
  return base;
}

}  // namespace

std::string ToSlashes(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string ResolveCaseInsensitive(std::string_view path) {
  const bool absolute = !path.empty() && IsSeparator(path.front());
  const auto components = SplitComponents(path);
  if (components.empty()) return absolute ? "/" : "";
  return AppendResolved(absolute ? "/" : "", components);
}

std::optional<std::string> ConfinePath(std::string_view root, std::string_view relative) {
  if (!relative.empty() && IsSeparator(relative.front())) return std::nullopt;  // "/x", "\\srv"
  if (relative.size() >= 2 && relative[1] == ':' && IsAsciiLetter(relative[0])) {
    return std::nullopt;  // "C:", "c:\x", "d:relative"
  }

  std::vector<std::string_view> kept;
  for (std::string_view component : SplitComponents(relative)) {
    if (component == ".") continue;
    if (component == "..") {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
      continue;
    }
    kept.push_back(component);
  }
  if (kept.empty()) return std::string(root);

  std::string base(root);
  while (base.size() > 1 && base.back() == '/')
    base.pop_back();
  // An empty root is the current directory; joining would otherwise make the result absolute.
  if (!base.empty() && base != "/") base += '/';
  return AppendResolved(std::move(base), kept);
}

std::string_view FileName(std::string_view path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::string_view DirectoryPart(std::string_view path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string_view::npos ? std::string_view() : path.substr(0, at + 1);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CreateDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return IsDirectory(path);
}

std::string CurrentDirectory() {
  std::string buffer(256, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  return buffer;
}

bool SetCurrentDirectory(const std::string& path) {
  return chdir(path.c_str()) == 0;
}

}  // namespace os
