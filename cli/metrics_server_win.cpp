// The metrics endpoint's sockets on Windows, over Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <string>
#include <vector>

#include "cli/endpoint_socket.h"
#include "log/system_text.h"

namespace {

SOCKET Raw(SocketHandle s) { return static_cast<SOCKET>(s); }

SocketHandle Handle(SOCKET s) { return s == INVALID_SOCKET ? NoSocket : static_cast<SocketHandle>(s); }

bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK || WSAGetLastError() == WSAEINTR; }

bool MakeNonBlocking(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

bool StartWinsock(Failure& failure) {
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) failure = SystemFailure(SystemErrorText(static_cast<unsigned long>(started)));
  return started == 0;
}

}  // namespace

SocketHandle ListenOn(const std::string& host, int port, Failure& failure) {
  if (!StartWinsock(failure)) return NoSocket;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int error = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); error != 0) {
    failure = SystemFailure(SystemErrorText(static_cast<unsigned long>(error)));
    return NoSocket;
  }
  SOCKET listener = INVALID_SOCKET;
  failure = OwnFailure("no address to listen on");
  for (const addrinfo* a = found; a && listener == INVALID_SOCKET; a = a->ai_next) {
    const SOCKET s = WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
      failure = SystemFailure(SystemErrorText(static_cast<unsigned long>(WSAGetLastError())));
      continue;
    }
    // Without it Windows lets a second program bind the same port beside
    // this one; a second watch on the port must be refused.
    const BOOL yes = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
    if (MakeNonBlocking(s) && bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0 && listen(s, SOMAXCONN) == 0) {
      listener = s;
    } else {
      failure = SystemFailure(SystemErrorText(static_cast<unsigned long>(WSAGetLastError())));
      closesocket(s);
    }
  }
  freeaddrinfo(found);
  return Handle(listener);
}

// WSAPoll waits on sockets only: the waiter is a datagram socket on the
// loopback that the stopping thread sends an empty datagram to.
SocketHandle OpenWaiter(Failure& failure) {
  if (!StartWinsock(failure)) return NoSocket;
  const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    failure = SystemFailure(SystemErrorText(static_cast<unsigned long>(WSAGetLastError())));
    return NoSocket;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (!MakeNonBlocking(s) || bind(s, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      connect(s, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    failure = SystemFailure(SystemErrorText(static_cast<unsigned long>(WSAGetLastError())));
    closesocket(s);
    return NoSocket;
  }
  return Handle(s);
}

// WSAPoll takes any number of sockets, and Windows sets no per-process
// limit that a server of this size would meet.
std::size_t DescriptorLimit() { return 1 << 16; }

void WakeWaiter(SocketHandle waiter) { send(Raw(waiter), "", 0, 0); }

void ClearWaiter(SocketHandle waiter) {
  char sink[16];
  while (recv(Raw(waiter), sink, sizeof sink, 0) >= 0) {
  }
}

Accepted AcceptClient(SocketHandle listener, SocketHandle& client, std::string& peer) {
  sockaddr_storage address{};
  int length = sizeof address;
  const SOCKET s = accept(Raw(listener), reinterpret_cast<sockaddr*>(&address), &length);
  if (s == INVALID_SOCKET) {
    if (WouldBlock() || WSAGetLastError() == WSAECONNRESET) return Accepted::NoneWaiting;
    return Accepted::Failed;
  }
  // An accepted socket takes the listener's non-blocking mode, but say so.
  if (!MakeNonBlocking(s)) {
    closesocket(s);
    return Accepted::NoneWaiting;
  }
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text, sizeof text);
  }
  client = Handle(s);
  peer = text;
  return Accepted::Client;
}

long ReceiveSome(SocketHandle s, char* buffer, std::size_t size) {
  const int n = recv(Raw(s), buffer, static_cast<int>(size), 0);
  if (n > 0) return n;
  return n < 0 && WouldBlock() ? 0 : -1;
}

long SendSome(SocketHandle s, const char* data, std::size_t size) {
  const int n = send(Raw(s), data, static_cast<int>(size), 0);
  if (n >= 0) return n;
  return WouldBlock() ? 0 : -1;
}

void EndSending(SocketHandle s) { shutdown(Raw(s), SD_SEND); }

void CloseSocket(SocketHandle s) { closesocket(Raw(s)); }

void WaitForSockets(std::vector<SocketWait>& waits, int timeoutMs) {
  std::vector<WSAPOLLFD> polled(waits.size());
  for (std::size_t i = 0; i < waits.size(); ++i) {
    polled[i].fd = Raw(waits[i].Socket);
    polled[i].events = static_cast<short>(waits[i].Write ? POLLWRNORM : POLLRDNORM);
  }
  const int n = WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), timeoutMs);
  for (std::size_t i = 0; i < waits.size(); ++i) waits[i].Ready = n > 0 && polled[i].revents != 0;
}
