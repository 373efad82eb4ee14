/*
 * A mutex-guarded set of 32-bit hashes with one function-static shared instance, plus a normaliser
 * that lower-cases ASCII letters and collapses each run of either separator into one "/".
 */
#include "package/absent_path_set.h"

namespace package {

bool AbsentPathSet::Contains(std::uint32_t hash) {
  std::lock_guard<std::mutex> guard(lock_);
  return hashes_.count(hash) != 0;
}

void AbsentPathSet::Add(std::uint32_t hash) {
  std::lock_guard<std::mutex> guard(lock_);
  hashes_.insert(hash);
}

AbsentPathSet& AbsentPathSet::Shared() {
  static AbsentPathSet set;
  return set;
}

std::string NormaliseLoosePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '/' || c == '\\') {
      // Runs of separators collapse, e.g. "a\/b" becomes "a/b"; a leading separator is kept.
      if (!out.empty() && out.back() == '/') continue;
      out += '/';
    } else {
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
  }
  return out;
}

}  // namespace package
