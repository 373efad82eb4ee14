// checkinfo.lst: the list of files a sub-version backup saved, one "path size" line each (CR LF
// line ends on disk), and the object that writes it during a backup and checks it before a
// restore.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace patch {

struct CheckInfoEntry {
  std::string path;  // relative to the backup directory, "/"-separated, no spaces
  std::int32_t size = 0;
  bool operator==(const CheckInfoEntry&) const = default;
};

// Every line that splits at its spaces into exactly two fields gives an entry (the size read as
// atoi reads it); any other line is ignored.
std::vector<CheckInfoEntry> ParseCheckInfo(std::string_view text);
// One "%s %d" line per entry, each ended by CR LF.
std::string BuildCheckInfo(const std::vector<CheckInfoEntry>& entries);

class CheckInfoList {
 public:
  enum class Mode { kReading = 0, kWriting = 1 };

  // Reading mode loads the list file at once (a missing file gives no entries).
  CheckInfoList(std::string listFile, std::string baseDirectory, Mode mode);
  // Writing mode saves the list file; a file that cannot be written is left as it is.
  ~CheckInfoList();
  CheckInfoList(const CheckInfoList&) = delete;
  CheckInfoList& operator=(const CheckInfoList&) = delete;

  // Writing mode: records the path with its size as measured in the base directory. False when
  // it cannot be measured.
  bool AddFile(const std::string& path);
  // Reading mode: true when there are entries and each file in the base directory exists with
  // its recorded size.
  bool Verify() const;
  // True when an entry is exactly "zp.exe", the launcher's own program.
  bool ContainsLauncher() const;
  std::vector<std::string> Names() const;
  const std::vector<CheckInfoEntry>& Entries() const { return entries_; }

 private:
  Mode mode_;
  std::vector<CheckInfoEntry> entries_;
  std::string listFile_;
  std::string baseDirectory_;
};

}  // namespace patch
