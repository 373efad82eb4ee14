/*
 * Finds a client resource by name through a fixed chain: the overlay package, then each resource
 * directory's packages and loose files. The first step that succeeds wins. A step fills either a
 * disk window (file_, base_, size_) or an in-memory block (block_, inMemory_). Read and Seek move
 * position_ relative to base_, and ReadAll copies the whole resource into content_. Misses go into
 * the shared AbsentPathSet, by path or directory hash, so repeated lookups skip the disk.
 */
#include "package/resource_file.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "core/log.h"
#include "os/encoding.h"
#include "os/paths.h"
#include "package/name_id.h"

namespace package {

namespace {

constexpr std::string_view kResourceDirectory = "common\\general";
constexpr std::string_view kOverlayPackage = "opt";
constexpr std::array<std::string_view, 2> kFurtherDirectories = {"common", "vezarir"};

bool EndsInSeparator(std::string_view path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// A directory's hash in the absent set is its NameId; one too long for that is never recorded.
std::optional<std::uint32_t> DirectoryHash(std::string_view directory) {
  return NameId(directory);
}

}  // namespace

ResourceContext ResourceContext::Shared() {
  return ResourceContext{&PackageCache::Shared(), &AbsentPathSet::Shared()};
}

void ResourceFile::Reset() {
  // Unlike Close, Reset also drops content_, so a new Open starts empty.
  Close();
  content_.clear();
  content_.shrink_to_fit();
}

void ResourceFile::Close() {
  file_.Close();
  block_.clear();
  block_.shrink_to_fit();
  inMemory_ = false;
}

bool ResourceFile::OpenDisk(const std::string& diskPath) {
  if (!file_.Open(diskPath)) return false;
  base_ = 0;
  position_ = 0;
  size_ = static_cast<std::int64_t>(file_.Size());
  return true;
}

bool ResourceFile::OpenPath(const std::string& path) {
  Reset();
  return OpenDisk(os::ResolveCaseInsensitive(path));
}

bool ResourceFile::Open(std::string_view name) {
  Reset();
  // Package entries are named in the game's code page; loose files by their names on disk. A
  // name GBK cannot hold is looked for as a loose file only.
  const std::optional<std::string> gbkName = os::Utf8ToGbk(name);
  // A null gbk means the name has a character GBK cannot hold, so every package step is skipped.
  const std::string* gbk = gbkName ? &*gbkName : nullptr;

  if (gbk != nullptr && PackageStep(std::string(kResourceDirectory) + "/" + *gbk, kOverlayPackage))
    return true;
  if (DirectoryStep(name, gbk, kResourceDirectory)) return true;
  for (std::string_view further : kFurtherDirectories) {
    const std::string directory = std::string(further) + "/" + std::string(kResourceDirectory);
    if (DirectoryStep(name, gbk, directory)) return true;
  }
  return false;
}

bool ResourceFile::DirectoryStep(std::string_view name, const std::string* gbkName,
                                 std::string_view directory) {
  // A name starting with "/" is tried as a loose file before the packages. If it is tried again
  // after the packages, a recorded miss usually makes that second try return at once.
  if (!name.empty() && name.front() == '/' && LooseFileStep(name, directory)) return true;
  if (gbkName != nullptr && PackageStep(*gbkName, directory)) return true;
  return LooseFileStep(name, directory);
}

bool ResourceFile::PackageStep(std::string_view gbkEntry, std::string_view packageBase) {
  PackageCache& cache = *context_.packages;
  const auto found = FindInPackages(cache, std::string(packageBase) + ".wdf", gbkEntry);
  if (!found) return false;
  // The package file is opened again for each entry; the cache holds indexes, not handles.
  FileSource file;
  // The package is found through the cache but read through a freshly opened file.
  if (!file.Open(cache.DiskPath(found->package->path))) return false;
  const auto decoded = ReadEntry(*found->package, file, found->entry);
  if (!decoded) return false;
  // kStoredBytes reads in place from entry.offset. kContent keeps the decoded bytes. kNoContent
  // opens with size 0, so ReadAll on it returns false.
  switch (decoded->result) {
    case DecodedEntry::Result::kStoredBytes:
      file_ = std::move(file);
      base_ = found->entry.offset;
      size_ = found->entry.size;
      break;
    case DecodedEntry::Result::kContent:
      block_ = std::move(decoded->content);
      inMemory_ = true;
      base_ = 0;
      size_ = static_cast<std::int64_t>(block_.size());
      break;
    case DecodedEntry::Result::kNoContent:
      inMemory_ = true;
      base_ = 0;
      size_ = 0;
      break;
  }
  position_ = 0;
  return true;
}

bool ResourceFile::DirectoryReadable(std::string_view directory) const {
  const auto disk = os::ConfinePath(context_.packages->Root(), NormaliseLoosePath(directory));
  // An empty confined path is checked as ".".
  return disk && access(disk->empty() ? "." : disk->c_str(), R_OK) == 0;
}

bool ResourceFile::LooseFileStep(std::string_view name, std::string_view directory) {
  AbsentPathSet& absent = *context_.absentPaths;
  const auto directoryHash = DirectoryHash(directory);
  // A directory already known to be absent skips all disk work for every name in it.
  if (directoryHash && absent.Contains(*directoryHash)) return false;

  std::string joined(directory);
  if (!EndsInSeparator(joined)) joined += '/';
  joined += name;
  const std::string path = NormaliseLoosePath(joined);
  // The key is taken from the normalised path, so differently written names for one file share a
  // hash.
  const std::uint32_t pathHash = PathHash(path);
  if (absent.Contains(pathHash)) return false;

  const std::string& root = context_.packages->Root();
  const auto disk = os::ConfinePath(root, path);
  // The refusal is logged once, because the hash recorded next stops later tries before this
  // point.
  if (!disk) {
    app::LogInfo("resource path refused, it leaves the client directory: %s", path.c_str());
    absent.Add(pathHash);
    return false;
  }
  if (OpenDisk(*disk)) return true;

  if (!DirectoryReadable(directory)) {
    if (directoryHash) absent.Add(*directoryHash);
    return false;
  }
  // Numbered siblings (general1, general2 ...) hold overflow resources of the same set.
  for (int n = 1; n <= 35; ++n) {
    std::string sibling(directory);
    sibling += n <= 9 ? static_cast<char>('0' + n) : static_cast<char>('a' + n - 10);
    const auto siblingHash = DirectoryHash(sibling);
    if (siblingHash && absent.Contains(*siblingHash)) break;
    if (!DirectoryReadable(sibling)) {
      if (siblingHash) absent.Add(*siblingHash);
      break;
    }
    const auto siblingFile =
        os::ConfinePath(root, NormaliseLoosePath(sibling + "/" + std::string(name)));
    if (siblingFile && OpenDisk(*siblingFile)) return true;
  }
  // Recording the full miss lets the next Open of the same name skip the directory checks.
  absent.Add(pathHash);
  return false;
}

bool ResourceFile::ReadAll() {
  if (!IsOpen() || size_ <= 0) return false;
  // The std::string keeps a 0 byte after its last character, which Content() promises.
  std::string all(static_cast<std::size_t>(size_), '\0');
  position_ = 0;
  const std::size_t got = Read(all.data(), all.size());
  // Only the disk handle is closed; an in-memory block stays until Close or Reset.
  file_.Close();
  if (got != all.size()) return false;
  content_ = std::move(all);
  return true;
}

void ResourceFile::Seek(std::int64_t position) {
  // With size 0, size_ - 1 is -1, and the max turns it into 0.
  position_ = std::max<std::int64_t>(0, std::min(position, size_ - 1));
}

std::size_t ResourceFile::Read(void* buffer, std::size_t count) {
  if (!IsOpen() || position_ >= size_) return 0;
  // The count is clamped to the bytes left: with size 100, position 90 and count 50, n is 10.
  const std::size_t n = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(count), size_ - position_));
  std::size_t got = 0;
  if (inMemory_) {
    std::memcpy(buffer, block_.data() + position_, n);
    got = n;
  } else {
    // Adding base_ makes a plain package entry read from entry.offset + position inside the
    // package file.
    got = file_.ReadAt(static_cast<std::uint64_t>(base_ + position_), buffer, n);
  }
  position_ += static_cast<std::int64_t>(got);
  return got;
}

}  // namespace package
