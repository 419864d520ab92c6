#pragma once
// The few socket calls the metrics endpoint makes, over BSD sockets on Linux
// and Winsock on Windows. Every socket is non-blocking: one thread waits on
// all of them, so no client can keep another waiting.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/failure.h"

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle NoSocket = -1;

// Listens on host:port, never sharing the port with another listener;
// NoSocket with the system's reason in failure.
SocketHandle ListenOn(const std::string& host, int port, Failure& failure);
// A datagram socket on the loopback that WakeWaiter makes readable: how
// another thread ends a wait. NoSocket with the system's reason in failure.
SocketHandle OpenWaiter(Failure& failure);
void WakeWaiter(SocketHandle waiter);
void ClearWaiter(SocketHandle waiter);

// Descriptors the process may have open at once (on Windows, which has no
// such limit for sockets, a number far beyond what the server keeps).
std::size_t DescriptorLimit();

enum class Accepted { Client, NoneWaiting, Failed };
// A waiting connection, and its peer's address without the port.
Accepted AcceptClient(SocketHandle listener, SocketHandle& client, std::string& peer);

// Bytes moved; 0 when nothing can move now; -1 when the connection ended
// or broke.
long ReceiveSome(SocketHandle s, char* buffer, std::size_t size);
long SendSome(SocketHandle s, const char* data, std::size_t size);
// No more bytes go out: the peer reads the end of the answer.
void EndSending(SocketHandle s);
void CloseSocket(SocketHandle s);

struct SocketWait {
  SocketHandle Socket = NoSocket;
  bool Write = false;  // waits to send, else to receive
  bool Ready = false;  // set by WaitForSockets; also on an error or hang-up
};
// Up to timeoutMs for any of them to be ready.
void WaitForSockets(std::vector<SocketWait>& waits, int timeoutMs);
