/*
 * Turns a Winsock-style error code into the launcher's fixed message for it; the no-argument form
 * looks up the code recorded by WsaLastError. Codes outside the table get "Err code: " and the
 * number, so every code gives some text.
 */
#include "http/winsock_error.h"

#include <cstdio>

namespace http {

std::string WinsockErrorText(int code) {
  // The texts are compared byte for byte by the tests and shown to users as they stand, so
  // changing one changes both.
  switch (code) {
    case kWsaEintr:
      return "Blocking call cancelled";
    case kWsaEinval:
      return "app version not supported by DLL";
    case kWsaEmfile:
      return "no file descriptors available";
    case kWsaEwouldblock:
      return "socket marked as non-blocking and SO_LINGER set not 0";
    case kWsaEinprogress:
      return "Blocking operation in progress";
    case kWsaEnotsock:
      return "descriptor is not a socket";
    case kWsaEprototype:
      return "protocol wrong type for this socket";
    case kWsaEprotonosupport:
      return "specified protocol not supported";
    case kWsaEsocktnosupport:
      return "socket type not supported for address family";
    case kWsaEafnosupport:
      return "address family not supported";
    case kWsaEaddrinuse:
      return "address already in use";
    case kWsaEaddrnotavail:
      return "address not available";
    case kWsaEnetdown:
      return "Network subsystem failed";
    case kWsaEconnaborted:
      return "connection aborted";
    case kWsaEconnreset:
      return "connection reset";
    case kWsaEnobufs:
      return "no buffer space available";
    case kWsaEnotconn:
      return "not connected";
    case kWsaEtimedout:
      return "connection timed out";
    case kWsaEconnrefused:
      return "connection refused";
    case kWsaEhostdown:
      return "host down";
    case kWsaEhostunreach:
      return "host unreachable";
    case kWsaSysnotready:
      return "WinSock not present or not responding";
    case kWsaVernotsupported:
      return "version of WinSock not supported";
    case kWsaNotinitialised:
      return "WSA Startup not initialized";
    case kWsaHostNotFound:
      return "Authoritive: Host not found";
    case kWsaTryAgain:
      return "Non-authoritive: host not found or server failure";
    case kWsaNoRecovery:
      return "Non-recoverable: refused or not implemented";
    case kWsaNoData:
      return "Valid name, no data record for type";
    default: {
      // 64 bytes hold the prefix and any int with its sign: "Err code: -2147483648" is 21
      // characters.
      char text[64];
      std::snprintf(text, sizeof text, "Err code: %d", code);
      return text;
    }
  }
}

std::string WinsockErrorText() {
  // Uses the last error recorded on the calling thread, so only a failure recorded on this thread
  // is reported.
  return WinsockErrorText(WsaLastError());
}

}  // namespace http
