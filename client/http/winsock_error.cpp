#include "http/winsock_error.h"

#include <netdb.h>

#include <cerrno>
#include <cstdio>

namespace http {

namespace {

thread_local int lastError = 0;

}  // namespace

int WsaCodeFromErrno(int error) {
  switch (error) {
    case EINTR:
      return kWsaEintr;
    case EBADF:
      return kWsaEnotsock;  // a closed or bad SOCKET value
    case EACCES:
      return kWsaEacces;
    case EFAULT:
      return kWsaEfault;
    case EINVAL:
      return kWsaEinval;
    case EMFILE:
    case ENFILE:
      return kWsaEmfile;
    // A non-blocking connect reports EINPROGRESS where Winsock says WSAEWOULDBLOCK.
    case EAGAIN:
    case EINPROGRESS:
      return kWsaEwouldblock;
    case EALREADY:
      return kWsaEalready;
    case ENOTSOCK:
      return kWsaEnotsock;
    case EDESTADDRREQ:
      return kWsaEdestaddrreq;
    case EMSGSIZE:
      return kWsaEmsgsize;
    case EPROTOTYPE:
      return kWsaEprototype;
    case ENOPROTOOPT:
      return kWsaEnoprotoopt;
    case EPROTONOSUPPORT:
      return kWsaEprotonosupport;
    case ESOCKTNOSUPPORT:
      return kWsaEsocktnosupport;
    case EOPNOTSUPP:
      return kWsaEopnotsupp;
    case EPFNOSUPPORT:
      return kWsaEpfnosupport;
    case EAFNOSUPPORT:
      return kWsaEafnosupport;
    case EADDRINUSE:
      return kWsaEaddrinuse;
    case EADDRNOTAVAIL:
      return kWsaEaddrnotavail;
    case ENETDOWN:
      return kWsaEnetdown;
    case ENETUNREACH:
      return kWsaEnetunreach;
    case ENETRESET:
      return kWsaEnetreset;
    case ECONNABORTED:
      return kWsaEconnaborted;
    // Writing to a connection the peer has reset: Winsock reports the reset itself.
    case EPIPE:
    case ECONNRESET:
      return kWsaEconnreset;
    case ENOBUFS:
    case ENOMEM:
      return kWsaEnobufs;
    case EISCONN:
      return kWsaEisconn;
    case ENOTCONN:
      return kWsaEnotconn;
    case ESHUTDOWN:
      return kWsaEshutdown;
    case ETIMEDOUT:
      return kWsaEtimedout;
    case ECONNREFUSED:
      return kWsaEconnrefused;
    case ENAMETOOLONG:
      return kWsaEnametoolong;
    case EHOSTDOWN:
      return kWsaEhostdown;
    case EHOSTUNREACH:
      return kWsaEhostunreach;
    default:
      return error;
  }
}

int WsaCodeFromResolver(int eaiCode) {
  switch (eaiCode) {
    case EAI_NONAME:
      return kWsaHostNotFound;
    case EAI_AGAIN:
      return kWsaTryAgain;
    case EAI_FAIL:
      return kWsaNoRecovery;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
    case EAI_ADDRFAMILY:
      return kWsaNoData;
    case EAI_MEMORY:
      return kWsaEnobufs;
    case EAI_SYSTEM:
      return WsaCodeFromErrno(errno);
    default:
      return kWsaNoRecovery;
  }
}

int WsaLastError() {
  return lastError;
}

void SetWsaLastError(int code) {
  lastError = code;
}

void SetWsaLastErrorFromErrno() {
  lastError = WsaCodeFromErrno(errno);
}

std::string WinsockErrorText(int code) {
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
      char text[64];
      std::snprintf(text, sizeof text, "Err code: %d", code);
      return text;
    }
  }
}

std::string WinsockErrorText() {
  return WinsockErrorText(lastError);
}

}  // namespace http
