/*
 * Writes tagged report lines to the channel set by SetSink or, without one, to the output
 * descriptor. One recursive lock keeps lines from interleaving and still lets a thread holding
 * Hold emit. Warning and Info lines pass the level filter first, and every emitted line is also
 * logged.
 */
#include "p2p/framework/shell_info.h"

#include <unistd.h>

#include <cerrno>

#include "base/interactive/report_line.h"
#include "p2p/log/p2p_log.h"

namespace p2p {

namespace {

// Loops over partial writes and retries EINTR. Any other error, or a zero-byte write, drops the
// rest of the line unreported.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void ShellInfo::SetSink(base::IInteractive* sink) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  sink_ = sink;
}

// The line is formatted before the lock is taken and logged after it is released, so the locked
// span covers only the output writes.
void ShellInfo::Emit(std::string_view tag, std::string_view text) {
  const std::string line = base::FormatReportLine(tag, text);
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (sink_ != nullptr) {
      // The line feed is a write of its own, as the controller has always received it.
      sink_->Write(line);
      sink_->Write("\n");
    } else {
      WriteAll(outputFd_, line + "\n");
    }
  }
  LogInfo("ShellInfo out=%s", line.c_str());
}

void ShellInfo::Interactive(std::string_view key, std::string_view value) {
  std::string text(key);
  text.push_back('=');
  text.append(value);
  Emit(base::kTagInteractive, text);
}

void ShellInfo::Interactive(std::string_view key, std::int64_t value) {
  // The temporary string lives to the end of the full call, so the view stays valid while
  // Interactive runs.
  Interactive(key, std::string_view(std::to_string(value)));
}

void ShellInfo::Interactive(std::string_view key, std::uint64_t value) {
  Interactive(key, std::string_view(std::to_string(value)));
}

void ShellInfo::InteractiveFloat(std::string_view key, double value) {
  Interactive(key, std::string_view(base::FormatFloat(value)));
}

void ShellInfo::InteractiveText(std::string_view text) {
  Emit(base::kTagInteractive, text);
}

void ShellInfo::Warning(std::string_view text) {
  if (level_ >= 4) Emit(base::kTagWarning, text);
}

void ShellInfo::Info(std::string_view text) {
  if (level_ >= 5) Emit(base::kTagInfo, text);
}

}  // namespace p2p
