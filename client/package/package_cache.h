// The process's opened package indexes, and the lookup through a package's continuations.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "package/package.h"

namespace package {

// Package indexes by the hash of the package path as given. An index is read once; a package
// that failed stays remembered, so a missing one is probed once. Nothing is ever removed, so the
// pointers handed out stay valid as long as the cache.
class PackageCache {
 public:
  // Relative package paths are taken from `root` ("": the current directory, the client
  // directory of a running launcher). Tests give a cache of their own over a temporary one.
  explicit PackageCache(std::string root = "") : root_(std::move(root)) {}
  PackageCache(const PackageCache&) = delete;
  PackageCache& operator=(const PackageCache&) = delete;

  // The package, or nullptr when it cannot be opened or is not a package.
  const Package* Get(std::string_view path);
  // Where a package path (either separator, any case) is on disk; "" when it leaves the root.
  std::string DiskPath(std::string_view path) const;
  const std::string& Root() const { return root_; }

  // The process-wide cache over the current directory.
  static PackageCache& Shared();

 private:
  std::string root_;
  std::mutex lock_;
  std::unordered_map<std::uint32_t, std::unique_ptr<const Package>> packages_;
};

struct FoundEntry {
  const Package* package = nullptr;
  IndexEntry entry;
};

// The entry (GBK path) in the package `packagePath` or, when it lacks it, in its continuations
// in order; the first continuation that is not a package ends the search.
std::optional<FoundEntry> FindInPackages(PackageCache& cache, std::string_view packagePath,
                                         std::string_view entryPath);

}  // namespace package
