// The words for WinSock codes that a system has no text for: Linux's words
// and the code's name, and the system's own text preferred where it has one.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "log/system_text.h"
#include "log/winsock_words.h"

namespace {

TEST(WinsockWords, CommonCodesAreNamedInLinuxWords) {
  const struct {
    unsigned long code;
    const char* says;
  } cases[] = {
      {10048, "Address already in use (WSAEADDRINUSE)"},
      {10061, "Connection refused (WSAECONNREFUSED)"},
      {10013, "Permission denied (WSAEACCES)"},
      {10049, "Cannot assign requested address (WSAEADDRNOTAVAIL)"},
      {10024, "Too many open files (WSAEMFILE)"},
      {10051, "Network is unreachable (WSAENETUNREACH)"},
      {10054, "Connection reset by peer (WSAECONNRESET)"},
      {10060, "Connection timed out (WSAETIMEDOUT)"},
      {11001, "Name or service not known (WSAHOST_NOT_FOUND)"},
  };
  for (const auto& c : cases) EXPECT_EQ(WinsockCodeText(c.code), c.says) << c.code;
}

TEST(WinsockWords, CodesOutsideTheTableHaveNoWords) {
  for (const unsigned long code : {0UL, 5UL, 10000UL, 10047000UL, 11005UL})
    EXPECT_EQ(WinsockCodeText(code), "") << code;
}

#ifndef _WIN32
// On Linux the words are checked against strerror itself, code by code.
TEST(WinsockWords, WordsAreStrerrorsForTheMatchingErrno) {
  const struct {
    unsigned long code;
    int errnoValue;
  } cases[] = {
      {10004, EINTR},         {10009, EBADF},        {10013, EACCES},          {10014, EFAULT},
      {10022, EINVAL},        {10024, EMFILE},       {10035, EWOULDBLOCK},     {10036, EINPROGRESS},
      {10037, EALREADY},      {10038, ENOTSOCK},     {10039, EDESTADDRREQ},    {10040, EMSGSIZE},
      {10041, EPROTOTYPE},    {10042, ENOPROTOOPT},  {10043, EPROTONOSUPPORT}, {10044, ESOCKTNOSUPPORT},
      {10045, EOPNOTSUPP},    {10046, EPFNOSUPPORT}, {10047, EAFNOSUPPORT},    {10048, EADDRINUSE},
      {10049, EADDRNOTAVAIL}, {10050, ENETDOWN},     {10051, ENETUNREACH},     {10052, ENETRESET},
      {10053, ECONNABORTED},  {10054, ECONNRESET},   {10055, ENOBUFS},         {10056, EISCONN},
      {10057, ENOTCONN},      {10058, ESHUTDOWN},    {10060, ETIMEDOUT},       {10061, ECONNREFUSED},
      {10064, EHOSTDOWN},     {10065, EHOSTUNREACH},
  };
  for (const auto& c : cases) {
    const std::string text = WinsockCodeText(c.code);
    EXPECT_EQ(text.substr(0, text.find(" (")), std::strerror(c.errnoValue)) << c.code;
  }
}
#else
// Wine has no text for WSAEADDRINUSE; Windows has its own. Either way the
// message says more than the number.
TEST(WinsockWords, SystemErrorTextNeverGivesABareNumberForACommonCode) {
  for (const unsigned long code : {10048UL, 10061UL, 10013UL, 10049UL}) {
    const std::string text = SystemErrorText(code);
    EXPECT_NE(text, "error " + std::to_string(code));
    EXPECT_FALSE(text.empty()) << code;
  }
}
#endif

}  // namespace
