/*
 * Turns POSIX socket failures into the Winsock numbers the rest of the code reports, and keeps one
 * last-error value per thread. WsaCodeFromErrno folds several errno values into one Winsock code
 * and passes unknown ones through unchanged. WsaCodeFromResolver does the same for getaddrinfo
 * results and hands EAI_SYSTEM back to the errno mapping. The setters store into the thread's slot
 * and WsaLastError reads it back; a successful call never touches it.
 */
#include "os/socket_error.h"

#include <netdb.h>

#include <cerrno>

namespace os {

namespace {

// Each thread has its own copy, starting at 0, so one thread's failure is never seen by another
// thread's WsaLastError.
thread_local int lastError = 0;

}  // namespace

// Values with no case of their own are returned as they are: an errno of 5 comes back as 5, not as
// a 100xx code.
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
    // Both the per-process and the system-wide descriptor limit give the same Winsock code.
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
    // Running out of memory is reported like running out of socket buffers.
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
    // getaddrinfo keeps the real cause in errno for this result, so errno has to be read here,
    // before any other call can change it.
    case EAI_SYSTEM:
      return WsaCodeFromErrno(errno);
    // Every other resolver result, such as EAI_SERVICE, counts as a failure that retrying will not
    // cure.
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

// Must run straight after the failing socket call, because anything called in between may
// overwrite errno.
void SetWsaLastErrorFromErrno() {
  lastError = WsaCodeFromErrno(errno);
}

}  // namespace os
