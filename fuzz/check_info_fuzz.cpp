// checkinfo.lst: the reader never fails, every entry it gives has a path without blanks or line
// ends, the list built from the entries has one CR LF line per entry, and reading it gives the
// same entries back. The list is written with "%s", which stops at a NUL, so a path read with a
// NUL in it comes back cut there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "patch/check_info_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<patch::CheckInfoEntry> entries = patch::ParseCheckInfo(text);
  // Each line gives one entry at most.
  if (entries.size() > static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1)
    std::abort();

  std::vector<patch::CheckInfoEntry> written;
  for (const auto& entry : entries) {
    if (entry.path.find_first_of(" \n") != std::string::npos) std::abort();
    written.push_back({entry.path.substr(0, entry.path.find('\0')), entry.size});
  }

  const std::string built = patch::BuildCheckInfo(entries);
  if (static_cast<std::size_t>(std::count(built.begin(), built.end(), '\n')) != entries.size())
    std::abort();
  if (!entries.empty() && !built.ends_with("\r\n")) std::abort();
  if (patch::ParseCheckInfo(built) != written) std::abort();
  return 0;
}
