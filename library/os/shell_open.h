// "Open with the default application" (ShellExecute with the verb "open").
#pragma once

#include <string>

namespace os {

// Hands `target` (a web address or a file) to the desktop's opener without a shell: the program
// named by $ZP_OPEN_COMMAND when set (tests point it at a recorder), else xdg-open. Does not
// wait for the opener. False when the opener cannot be started or `target` is empty.
bool OpenWithDefaultApplication(const std::string& target);

}  // namespace os
