// The text-line channel between the launcher and its downloader. The launcher end listens and
// the downloader end connects (NetworkInteractive); a downloader started by hand talks over its
// console instead (ConsoleInteractive).
#pragma once

#include <string>
#include <string_view>

namespace base {

class IInteractive {
 public:
  virtual ~IInteractive() = default;
  virtual bool Open() = 0;
  // The next complete line without its line feed; false when none is complete. Never blocks.
  virtual bool ReadLine(std::string& line) = 0;
  // Sends the bytes as they are (the caller adds line feeds); true when all went out.
  virtual bool Write(std::string_view bytes) = 0;
  virtual void Close() = 0;
};

}  // namespace base
