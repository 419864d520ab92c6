#include "log/winsock_words.h"

#include <cstddef>
#include <iterator>
#include <string_view>

namespace {

struct WinsockWords {
  unsigned long code;
  std::string_view name;
  std::string_view words;
};

// Worded as glibc's strerror words the matching errno, so a message reads
// the same on both platforms; the name resolver's codes as gai_strerror.
constexpr WinsockWords Table[] = {
    {10004, "WSAEINTR", "Interrupted system call"},
    {10009, "WSAEBADF", "Bad file descriptor"},
    {10013, "WSAEACCES", "Permission denied"},
    {10014, "WSAEFAULT", "Bad address"},
    {10022, "WSAEINVAL", "Invalid argument"},
    {10024, "WSAEMFILE", "Too many open files"},
    {10035, "WSAEWOULDBLOCK", "Resource temporarily unavailable"},
    {10036, "WSAEINPROGRESS", "Operation now in progress"},
    {10037, "WSAEALREADY", "Operation already in progress"},
    {10038, "WSAENOTSOCK", "Socket operation on non-socket"},
    {10039, "WSAEDESTADDRREQ", "Destination address required"},
    {10040, "WSAEMSGSIZE", "Message too long"},
    {10041, "WSAEPROTOTYPE", "Protocol wrong type for socket"},
    {10042, "WSAENOPROTOOPT", "Protocol not available"},
    {10043, "WSAEPROTONOSUPPORT", "Protocol not supported"},
    {10044, "WSAESOCKTNOSUPPORT", "Socket type not supported"},
    {10045, "WSAEOPNOTSUPP", "Operation not supported"},
    {10046, "WSAEPFNOSUPPORT", "Protocol family not supported"},
    {10047, "WSAEAFNOSUPPORT", "Address family not supported by protocol"},
    {10048, "WSAEADDRINUSE", "Address already in use"},
    {10049, "WSAEADDRNOTAVAIL", "Cannot assign requested address"},
    {10050, "WSAENETDOWN", "Network is down"},
    {10051, "WSAENETUNREACH", "Network is unreachable"},
    {10052, "WSAENETRESET", "Network dropped connection on reset"},
    {10053, "WSAECONNABORTED", "Software caused connection abort"},
    {10054, "WSAECONNRESET", "Connection reset by peer"},
    {10055, "WSAENOBUFS", "No buffer space available"},
    {10056, "WSAEISCONN", "Transport endpoint is already connected"},
    {10057, "WSAENOTCONN", "Transport endpoint is not connected"},
    {10058, "WSAESHUTDOWN", "Cannot send after transport endpoint shutdown"},
    {10060, "WSAETIMEDOUT", "Connection timed out"},
    {10061, "WSAECONNREFUSED", "Connection refused"},
    {10064, "WSAEHOSTDOWN", "Host is down"},
    {10065, "WSAEHOSTUNREACH", "No route to host"},
    {10091, "WSASYSNOTREADY", "Network subsystem is unavailable"},
    {10092, "WSAVERNOTSUPPORTED", "WinSock version not supported"},
    {10093, "WSANOTINITIALISED", "WinSock not initialised"},
    {11001, "WSAHOST_NOT_FOUND", "Name or service not known"},
    {11002, "WSATRY_AGAIN", "Temporary failure in name resolution"},
    {11003, "WSANO_RECOVERY", "Non-recoverable failure in name resolution"},
    {11004, "WSANO_DATA", "No address associated with hostname"},
};

// One entry a code, so a lookup cannot depend on the order of the rows.
constexpr bool CodesAreUnique() {
  for (std::size_t i = 0; i < std::size(Table); ++i)
    for (std::size_t j = i + 1; j < std::size(Table); ++j)
      if (Table[i].code == Table[j].code) return false;
  return true;
}
static_assert(CodesAreUnique(), "a WinSock code is in the table twice");

}  // namespace

std::string WinsockCodeText(unsigned long code) {
  for (const WinsockWords& entry : Table)
    if (entry.code == code) return std::string(entry.words) + " (" + std::string(entry.name) + ")";
  return {};
}
