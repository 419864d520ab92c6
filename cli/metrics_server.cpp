// The metrics endpoint: a thread of its own that accepts, reads each
// request's header under a deadline and answers the one GET itself. A slow
// or idle client holds a descriptor for two seconds at most (one for its
// request, one for the answer), and one client address only a few at once,
// so none of them can keep a scrape waiting.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cli/endpoint_socket.h"
#include "cli/metrics.h"
#include "cli/system.h"

namespace {

// A request's header must be in within a second of the connect, and the
// answer out within a second after it.
constexpr std::int64_t HeaderDeadlineMs = 1000;
constexpr std::int64_t AnswerDeadlineMs = 1000;
// Connections open at once, for one client address and in all. A newcomer
// beyond either closes the oldest one, so a new scrape always gets in.
constexpr std::size_t MaxPerPeer = 8;
constexpr std::size_t MaxClients = 64;
// Accepted in one round before the others are served again.
constexpr std::size_t AcceptsPerRound = MaxClients;
// After an accept the system refused (out of descriptors), a pause, in
// place of a busy loop on a listener that stays readable.
constexpr std::int64_t AcceptPauseMs = 100;

enum class Stage { Reading, Sending, Draining };

struct Client {
  SocketHandle Socket = NoSocket;  // NoSocket once closed
  std::string Peer;
  std::uint64_t Order = 0;  // of the accept: the oldest is closed first
  std::int64_t Deadline = 0;
  Stage At = Stage::Reading;
  std::string Header;  // received so far
  std::string Answer;  // what is still to be sent
};

std::mutex StateLock;
MetricsState Published;
std::atomic<bool> Stopping{false};
SocketHandle Listener = NoSocket;
SocketHandle Waiter = NoSocket;
std::thread ServerThread;

MetricsState CurrentState() {
  const std::lock_guard<std::mutex> hold(StateLock);
  return Published;
}

void Close(Client& c) {
  if (c.Socket == NoSocket) return;
  CloseSocket(c.Socket);
  c.Socket = NoSocket;
}

void Send(Client& c) {
  while (!c.Answer.empty()) {
    const long n = SendSome(c.Socket, c.Answer.data(), c.Answer.size());
    if (n < 0) return Close(c);
    if (n == 0) return;
    c.Answer.erase(0, static_cast<std::size_t>(n));
  }
  // All out; what else the client sends is read and dropped until it
  // closes, so the answer is not lost to a reset.
  EndSending(c.Socket);
  c.At = Stage::Draining;
}

void StartAnswer(Client& c, std::string answer, std::int64_t now) {
  c.Answer = std::move(answer);
  c.Header = std::string();
  c.At = Stage::Sending;
  c.Deadline = now + AnswerDeadlineMs;
  Send(c);
}

// What the socket is ready for: bytes of the header, room for the answer,
// or the rest of the client's bytes.
void Step(Client& c, std::int64_t now) {
  if (c.At == Stage::Sending) return Send(c);
  char buffer[4096];
  // A client that keeps sending after its answer gets no more than this
  // of a round; the rest waits for the next.
  for (int reads = 0; reads < 16; ++reads) {
    const long n = ReceiveSome(c.Socket, buffer, sizeof buffer);
    if (n < 0) return Close(c);
    if (n == 0) return;
    if (c.At == Stage::Draining) continue;
    const std::size_t seen = c.Header.size();
    c.Header.append(buffer, static_cast<std::size_t>(n));
    const std::size_t end = MetricsHeaderEnd(c.Header, seen);
    if (end != std::string::npos || c.Header.size() > MaxMetricsHeaderBytes) {
      return StartAnswer(c, MetricsAnswer(std::string_view(c.Header).substr(0, end), CurrentState()), now);
    }
  }
}

void CloseOldest(std::vector<Client>& clients, const std::string* peer) {
  Client* oldest = nullptr;
  for (Client& c : clients) {
    if (c.Socket == NoSocket || (peer && c.Peer != *peer)) continue;
    if (!oldest || c.Order < oldest->Order) oldest = &c;
  }
  if (oldest) Close(*oldest);
}

std::size_t OpenCount(const std::vector<Client>& clients, const std::string* peer) {
  return static_cast<std::size_t>(std::count_if(clients.begin(), clients.end(), [&](const Client& c) {
    return c.Socket != NoSocket && (!peer || c.Peer == *peer);
  }));
}

// False when the system refused to accept.
bool AcceptNewcomers(std::vector<Client>& clients, std::uint64_t& accepted, std::int64_t now) {
  for (std::size_t round = 0; round < AcceptsPerRound; ++round) {
    Client c;
    const Accepted got = AcceptClient(Listener, c.Socket, c.Peer);
    if (got != Accepted::Client) return got == Accepted::NoneWaiting;
    if (OpenCount(clients, &c.Peer) >= MaxPerPeer) CloseOldest(clients, &c.Peer);
    if (OpenCount(clients, nullptr) >= MaxClients) CloseOldest(clients, nullptr);
    c.Order = ++accepted;
    c.Deadline = now + HeaderDeadlineMs;
    // A request that came with the connect is answered before the next
    // newcomer can push it out.
    Step(c, now);
    if (c.Socket != NoSocket) clients.push_back(std::move(c));
  }
  return true;
}

void ServeLoop() {
  std::vector<Client> clients;
  std::vector<SocketWait> waits;
  std::uint64_t accepted = 0;
  std::int64_t acceptPausedUntil = 0;
  while (!Stopping.load()) {
    std::int64_t now = SteadyMilliseconds();
    const bool listening = now >= acceptPausedUntil;
    std::int64_t wake = listening ? now + 1000 : acceptPausedUntil;
    waits.assign(1, SocketWait{Waiter});
    if (listening) waits.push_back(SocketWait{Listener});
    const std::size_t first = waits.size();
    for (const Client& c : clients) {
      waits.push_back(SocketWait{c.Socket, c.At == Stage::Sending});
      wake = std::min(wake, c.Deadline);
    }
    WaitForSockets(waits, static_cast<int>(std::clamp<std::int64_t>(wake - now, 0, 1000)));
    if (Stopping.load()) break;
    if (waits[0].Ready) ClearWaiter(Waiter);
    now = SteadyMilliseconds();
    // Those connected already go first: a scrape whose request is in is
    // answered before newcomers can take its place.
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (waits[first + i].Ready) Step(clients[i], now);
    }
    for (Client& c : clients) {
      if (c.Socket == NoSocket || now < c.Deadline) continue;
      if (c.At == Stage::Reading && !c.Header.empty()) {
        const std::string late = MetricsTimeoutAnswer();
        SendSome(c.Socket, late.data(), late.size());
      }
      Close(c);
    }
    if (listening && waits[1].Ready && !AcceptNewcomers(clients, accepted, now)) {
      acceptPausedUntil = now + AcceptPauseMs;
    }
    std::erase_if(clients, [](const Client& c) { return c.Socket == NoSocket; });
  }
  for (Client& c : clients) Close(c);
}

}  // namespace

bool StartMetricsServer(const std::string& host, int port, std::string& why) {
  std::string reason;
  Listener = ListenOn(host, port, reason);
  if (Listener == NoSocket) {
    why = "cannot listen on " + host + ':' + std::to_string(port) + ": " + reason;
    return false;
  }
  Waiter = OpenWaiter();
  if (Waiter == NoSocket) {
    why = "cannot serve on " + host + ':' + std::to_string(port) + ": no waiter for the server's thread";
    CloseSocket(Listener);
    Listener = NoSocket;
    return false;
  }
  Stopping = false;
  ServerThread = std::thread(ServeLoop);
  return true;
}

void PublishMetrics(const MetricsState& state) {
  const std::lock_guard<std::mutex> hold(StateLock);
  Published = state;
}

void StopMetricsServer() {
  if (!ServerThread.joinable()) return;
  Stopping = true;
  WakeWaiter(Waiter);
  ServerThread.join();
  CloseSocket(Listener);
  CloseSocket(Waiter);
  Listener = Waiter = NoSocket;
}
