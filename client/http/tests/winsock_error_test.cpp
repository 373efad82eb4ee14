/*
 * Checks the Winsock message texts, the errno and resolver code mappings, and that the recorded
 * last error stays until the next one replaces it.
 */
#include "http/winsock_error.h"

#include <netdb.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace {

// A code with no table entry, a negative one included, is formatted as "Err code: " followed by
// the number.
TEST(WinsockErrorText, GivesTheTableTextOrTheCode) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {10004, "Blocking call cancelled"},
      {10035, "socket marked as non-blocking and SO_LINGER set not 0"},
      {10054, "connection reset"},
      {10060, "connection timed out"},
      {10061, "connection refused"},
      {10093, "WSA Startup not initialized"},
      {11001, "Authoritive: Host not found"},
      {11004, "Valid name, no data record for type"},
      {10051, "Err code: 10051"},  // WSAENETUNREACH has no text of its own
      {-3, "Err code: -3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(http::WinsockErrorText(c.code), c.text);
  }
}

// An errno with no Winsock counterpart comes back as itself, as EIO shows; EPIPE and ECONNRESET
// share one code.
TEST(WinsockErrorText, MapsErrnoAndResolverCodesToWinsockCodes) {
  const struct {
    int error;
    int code;
  } cases[] = {
      {ECONNREFUSED, 10061}, {ECONNRESET, 10054}, {EPIPE, 10054},
      {EINPROGRESS, 10035},  // a non-blocking connect under way
      {EAGAIN, 10035},       {ETIMEDOUT, 10060},  {EHOSTUNREACH, 10065},
      {EMFILE, 10024},       {EBADF, 10038},      {EIO, EIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(http::WsaCodeFromErrno(c.error), c.code);
  }
  EXPECT_EQ(http::WsaCodeFromResolver(EAI_NONAME), 11001);
  EXPECT_EQ(http::WsaCodeFromResolver(EAI_AGAIN), 11002);
  EXPECT_EQ(http::WsaCodeFromResolver(EAI_FAIL), 11003);
}

TEST(WinsockErrorText, LastErrorIsKeptUntilTheNextFailure) {
  errno = ECONNREFUSED;
  http::SetWsaLastErrorFromErrno();
  // Clearing errno shows the text comes from the recorded code, not from errno at the time of the
  // call.
  errno = 0;
  EXPECT_EQ(http::WinsockErrorText(), "connection refused");
  http::SetWsaLastError(11001);
  EXPECT_EQ(http::WinsockErrorText(), "Authoritive: Host not found");
}

}  // namespace
