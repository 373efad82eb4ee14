// Socket errors as Winsock codes. Sockets here are POSIX; every failing socket call records its
// errno (or resolver code) as the Winsock code Windows would have given, so the launcher's and
// the downloader's error texts keep their meaning.
#pragma once

namespace os {

// The Winsock codes that have a text of their own, plus those the errno mapping can give.
enum WsaCode : int {
  kWsaEintr = 10004,
  kWsaEbadf = 10009,
  kWsaEacces = 10013,
  kWsaEfault = 10014,
  kWsaEinval = 10022,
  kWsaEmfile = 10024,
  kWsaEwouldblock = 10035,
  kWsaEinprogress = 10036,
  kWsaEalready = 10037,
  kWsaEnotsock = 10038,
  kWsaEdestaddrreq = 10039,
  kWsaEmsgsize = 10040,
  kWsaEprototype = 10041,
  kWsaEnoprotoopt = 10042,
  kWsaEprotonosupport = 10043,
  kWsaEsocktnosupport = 10044,
  kWsaEopnotsupp = 10045,
  kWsaEpfnosupport = 10046,
  kWsaEafnosupport = 10047,
  kWsaEaddrinuse = 10048,
  kWsaEaddrnotavail = 10049,
  kWsaEnetdown = 10050,
  kWsaEnetunreach = 10051,
  kWsaEnetreset = 10052,
  kWsaEconnaborted = 10053,
  kWsaEconnreset = 10054,
  kWsaEnobufs = 10055,
  kWsaEisconn = 10056,
  kWsaEnotconn = 10057,
  kWsaEshutdown = 10058,
  kWsaEtimedout = 10060,
  kWsaEconnrefused = 10061,
  kWsaEnametoolong = 10063,
  kWsaEhostdown = 10064,
  kWsaEhostunreach = 10065,
  kWsaSysnotready = 10091,
  kWsaVernotsupported = 10092,
  kWsaNotinitialised = 10093,
  kWsaHostNotFound = 11001,
  kWsaTryAgain = 11002,
  kWsaNoRecovery = 11003,
  kWsaNoData = 11004,
};

// The Winsock code for an errno value of a socket call. Unknown values pass through unchanged
// (their text is then "Err code: <errno>").
int WsaCodeFromErrno(int error);
// The Winsock code for a getaddrinfo result (gethostbyname's WSAHOST_NOT_FOUND and friends).
int WsaCodeFromResolver(int eaiCode);

// The calling thread's last socket error (WSAGetLastError / WSASetLastError). Like Winsock's,
// it is not cleared by calls that succeed.
int WsaLastError();
void SetWsaLastError(int code);
// Records errno of the socket call that just failed.
void SetWsaLastErrorFromErrno();

}  // namespace os
