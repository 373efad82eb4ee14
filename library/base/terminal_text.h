// Texts from outside (server messages, patch names, error texts) made safe to print on a
// terminal: control characters and escape sequences would otherwise let a server move the
// cursor, recolour or retitle the user's terminal, or hide what is shown.
#pragma once

#include <string>
#include <string_view>

namespace base {

enum class LineFeeds {
  kBlank,  // the text goes on one line: a line feed becomes a blank like every other line break
  kKeep,   // a line feed stays and starts a new line
};

// `text` (UTF-8) without escape sequences (ESC or the C1 introducers CSI, OSC, DCS, SOS, PM and
// APC with their parameters, up to their final byte or string terminator), C0 controls, DEL and
// C1 controls. Tab, vertical tab, form feed and carriage return become a blank; a line feed too
// unless kept. Bytes that are not UTF-8 become "?".
std::string TerminalSafeText(std::string_view text, LineFeeds lineFeeds = LineFeeds::kBlank);

}  // namespace base
