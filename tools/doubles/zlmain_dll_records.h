// Test-side reader for the zlmain.dll double's record file (link zp_zlmain_double, which also
// gives ZP_ZLMAIN_DLL, the path of the built library).
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace doubles {

inline constexpr const char* kZlmainDll = ZP_ZLMAIN_DLL;

// The scripts ExecuteScript got, in call order. A damaged record ends the list.
inline std::vector<std::string> ReadScriptRecords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  std::vector<std::string> scripts;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lineEnd = text.find('\n', at);
    if (lineEnd == std::string::npos || text.compare(at, 7, "script ") != 0) break;
    const std::size_t length = std::stoul(text.substr(at + 7, lineEnd - at - 7));
    if (lineEnd + 1 + length + 1 > text.size()) break;
    scripts.push_back(text.substr(lineEnd + 1, length));
    at = lineEnd + 1 + length + 1;
  }
  return scripts;
}

}  // namespace doubles
