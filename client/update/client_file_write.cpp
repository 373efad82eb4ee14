/*
 * Converts line feeds to CR LF and writes client files whole through the file system helper.
 */
#include "update/client_file_write.h"

#include "core/settings.h"
#include "os/files.h"

namespace update {

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "a\nb\r\n" becomes "a\r\nb\r\n"; i == 0 avoids reading before the start.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

bool ReplaceClientFile(std::string_view name, std::string_view bytes) {
  return os::ReplaceFileContents(app::ClientFilePath(name), bytes);
}

}  // namespace update
