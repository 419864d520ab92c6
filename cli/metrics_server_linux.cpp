// The metrics endpoint's sockets on Linux.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli/endpoint_socket.h"

namespace {

int Fd(SocketHandle s) { return static_cast<int>(s); }

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

}  // namespace

SocketHandle ListenOn(const std::string& host, int port, Failure& failure) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int error = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); error != 0) {
    failure = SystemFailure(gai_strerror(error));
    return NoSocket;
  }
  int listener = -1;
  failure = OwnFailure("no address to listen on");
  for (const addrinfo* a = found; a && listener < 0; a = a->ai_next) {
    const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      failure = SystemFailure(std::strerror(errno));
      continue;
    }
    // A restart may take the port over from its own closing connections,
    // but no SO_REUSEPORT: a second watch on the port must be refused.
    const int yes = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(s, a->ai_addr, a->ai_addrlen) == 0 && ::listen(s, SOMAXCONN) == 0) {
      listener = s;
    } else {
      failure = SystemFailure(std::strerror(errno));
      ::close(s);
    }
  }
  freeaddrinfo(found);
  return listener;
}

SocketHandle OpenWaiter(Failure& failure) {
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) failure = SystemFailure(std::strerror(errno));
  return fd < 0 ? NoSocket : fd;
}

std::size_t DescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(limit.rlim_cur);
}

void WakeWaiter(SocketHandle waiter) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(Fd(waiter), &one, sizeof one);
}

void ClearWaiter(SocketHandle waiter) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(Fd(waiter), &count, sizeof count);
}

Accepted AcceptClient(SocketHandle listener, SocketHandle& client, std::string& peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int s = ::accept4(Fd(listener), reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (s < 0) {
    // A connection that was reset while it waited is simply gone.
    if (WouldBlock() || errno == ECONNABORTED) return Accepted::NoneWaiting;
    return Accepted::Failed;
  }
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text, sizeof text);
  }
  client = s;
  peer = text;
  return Accepted::Client;
}

long ReceiveSome(SocketHandle s, char* buffer, std::size_t size) {
  const ssize_t n = ::recv(Fd(s), buffer, size, 0);
  if (n > 0) return static_cast<long>(n);
  return n < 0 && WouldBlock() ? 0 : -1;
}

long SendSome(SocketHandle s, const char* data, std::size_t size) {
  // A peer that has gone raises no SIGPIPE, only an error here.
  const ssize_t n = ::send(Fd(s), data, size, MSG_NOSIGNAL);
  if (n >= 0) return static_cast<long>(n);
  return WouldBlock() ? 0 : -1;
}

void EndSending(SocketHandle s) { ::shutdown(Fd(s), SHUT_WR); }

void CloseSocket(SocketHandle s) { ::close(Fd(s)); }

void WaitForSockets(std::vector<SocketWait>& waits, int timeoutMs) {
  std::vector<pollfd> polled(waits.size());
  for (std::size_t i = 0; i < waits.size(); ++i) {
    polled[i] = {Fd(waits[i].Socket), static_cast<short>(waits[i].Write ? POLLOUT : POLLIN), 0};
  }
  const int n = ::poll(polled.data(), polled.size(), timeoutMs);
  for (std::size_t i = 0; i < waits.size(); ++i) waits[i].Ready = n > 0 && polled[i].revents != 0;
}
