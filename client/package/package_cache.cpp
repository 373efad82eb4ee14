/*
 * Keeps one Package per path hash. Each package is loaded on its first request, and its pointer
 * stays valid as long as the cache does. FindInPackages calls Get on a package and then on its
 * numbered continuations until one holds the entry or a link in the chain cannot be opened.
 */
#include "package/package_cache.h"

#include "os/paths.h"
#include "package/name_id.h"

namespace package {

const Package* PackageCache::Get(std::string_view path) {
  const std::uint32_t key = PathHash(path);
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = packages_.find(key);
    // A package that failed before gives nullptr here again, with no new disk access.
    if (it != packages_.end()) return it->second->IsPackage() ? it->second.get() : nullptr;
  }
  // Loaded outside the lock: two threads may load the same package, and the second insert keeps
  // the first one's object, so every caller sees one index.
  const std::string disk = DiskPath(path);
  Package package;
  // An empty disk path means DiskPath refused the path. The Package is still stored with entry
  // count -1, so the refusal is remembered like any other failure.
  if (disk.empty()) {
    package.path = std::string(path);
  } else {
    package = LoadPackageFile(disk, std::string(path));
  }
  auto loaded = std::make_unique<const Package>(std::move(package));
  std::lock_guard<std::mutex> guard(lock_);
  const auto& kept = packages_.try_emplace(key, std::move(loaded)).first->second;
  return kept->IsPackage() ? kept.get() : nullptr;
}

std::string PackageCache::DiskPath(std::string_view path) const {
  // Paths starting with a separator skip the root and only get their case resolved.
  if (!path.empty() && (path.front() == '/' || path.front() == '\\'))
    return os::ResolveCaseInsensitive(os::ToSlashes(path));
  return os::ConfinePath(root_, path).value_or("");
}

PackageCache& PackageCache::Shared() {
  static PackageCache cache;
  return cache;
}

std::optional<FoundEntry> FindInPackages(PackageCache& cache, std::string_view packagePath,
                                         std::string_view entryPath) {
  std::string path(packagePath);
  for (int n = 1;; ++n) {
    const Package* package = cache.Get(path);
    if (package == nullptr) return std::nullopt;
    if (auto entry = package->Find(entryPath)) return FoundEntry{package, *entry};
    // Each continuation is derived from the original packagePath, so n = 2 of "P.wdf" gives
    // "P.wd2".
    auto next = ContinuationPath(packagePath, n);
    if (!next) return std::nullopt;
    path = std::move(*next);
  }
}

}  // namespace package
