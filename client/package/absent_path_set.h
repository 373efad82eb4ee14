// Hashes of resource paths and directories known not to exist, so a lookup that failed once does
// not probe the disk again. Only ever grows.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace package {

class AbsentPathSet {
 public:
  AbsentPathSet() = default;
  AbsentPathSet(const AbsentPathSet&) = delete;
  AbsentPathSet& operator=(const AbsentPathSet&) = delete;

  bool Contains(std::uint32_t hash);
  void Add(std::uint32_t hash);

  // The process-wide set.
  static AbsentPathSet& Shared();

 private:
  std::mutex lock_;
  std::unordered_set<std::uint32_t> hashes_;
};

// The loose-file form of a path: "A".."Z" lower-cased, both separators "/", a separator right
// after another dropped.
std::string NormaliseLoosePath(std::string_view path);

}  // namespace package
