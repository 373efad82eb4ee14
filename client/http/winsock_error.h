// The Winsock error codes and their texts. Sockets here are POSIX; every failing socket call
// records its errno (or resolver code) as the Winsock code Windows would have given, so the
// texts of the launcher's error table keep their meaning.
#pragma once

#include <string>

#include "os/socket_error.h"

namespace http {

// The codes and the per-thread last error live in the OS layer.
using enum os::WsaCode;
using os::SetWsaLastError;
using os::SetWsaLastErrorFromErrno;
using os::WsaCodeFromErrno;
using os::WsaCodeFromResolver;
using os::WsaLastError;

// The text of the table for a code.
std::string WinsockErrorText(int code);
// The text for WsaLastError().
std::string WinsockErrorText();

}  // namespace http
