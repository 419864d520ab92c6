// The metrics endpoint: a thread of its own that accepts, reads each
// request's header under a deadline and answers the one GET itself. A slow
// or idle client holds a descriptor for two seconds at most (one for its
// request, one for the answer), one client address only a few at once, and
// when all the room is taken the client that has sent the least for the
// longest makes way, never one that has just come or whose request is in:
// a scrape, which sends its request at once, is always answered.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/endpoint_socket.h"
#include "cli/metrics.h"
#include "system/system.h"

namespace {

// A request's header must be in within a second of the connect, and the
// answer out within a second after it.
constexpr std::int64_t HeaderDeadlineMs = 1000;
constexpr std::int64_t AnswerDeadlineMs = 1000;
// A newcomer has this long to send its request before it may be closed to
// make room: time for one from across a network.
constexpr std::int64_t ArrivalGraceMs = 200;
// Connections open at once for one client address; beyond it, the address's
// slowest makes way.
constexpr std::size_t MaxPerPeer = 8;
// Connections open at once in all: what the descriptor limit allows, less
// those the rest of the program needs (the log, the barometer, MQTT), and
// never so many that their buffers weigh.
constexpr std::size_t ReservedDescriptors = 32;
constexpr std::size_t FewestClients = 8;
constexpr std::size_t MostClients = 4096;
// Accepted in one round before the others are served again.
constexpr std::size_t AcceptsPerRound = 64;
// After an accept the system refused (out of descriptors), a pause, in
// place of a busy loop on a listener that stays readable.
constexpr std::int64_t AcceptPauseMs = 100;

enum class Stage { Reading, Sending, Draining };

struct Client {
  SocketHandle Socket = NoSocket;  // NoSocket once closed
  std::string Peer;
  std::uint64_t Order = 0;  // of the accept
  std::int64_t Arrived = 0;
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

// The one to close to make room, of one address or of all: the one that
// has sent the fewest bytes of its request, the earliest of them; never one
// whose request is in or that has just come. Null when there is none.
Client* SlowestReader(std::vector<Client>& clients, const std::string* peer, std::int64_t now) {
  Client* slowest = nullptr;
  for (Client& c : clients) {
    if (c.Socket == NoSocket || c.At != Stage::Reading || now - c.Arrived < ArrivalGraceMs) continue;
    if (peer && c.Peer != *peer) continue;
    if (!slowest || c.Header.size() < slowest->Header.size() ||
        (c.Header.size() == slowest->Header.size() && c.Order < slowest->Order)) {
      slowest = &c;
    }
  }
  return slowest;
}

// When a connection can next be closed to make room: the first time a
// reader's grace ends; without one, a second on (one answered ends by then).
std::int64_t RoomAt(const std::vector<Client>& clients, std::int64_t now) {
  std::int64_t at = now + AnswerDeadlineMs;
  for (const Client& c : clients) {
    if (c.Socket != NoSocket && c.At == Stage::Reading) at = std::min(at, c.Arrived + ArrivalGraceMs);
  }
  return at;
}

std::size_t OpenCount(const std::vector<Client>& clients, const std::string& peer) {
  return static_cast<std::size_t>(std::count_if(
      clients.begin(), clients.end(), [&](const Client& c) { return c.Socket != NoSocket && c.Peer == peer; }));
}

enum class Admitted { AllWaiting, Full, Refused };

// Accepts what waits while there is room or a reader that can make way;
// the rest waits in the listener's queue. Refused when the system refused
// to accept.
Admitted AcceptNewcomers(std::vector<Client>& clients, std::size_t limit, std::uint64_t& accepted, std::int64_t now) {
  std::size_t open = static_cast<std::size_t>(
      std::count_if(clients.begin(), clients.end(), [](const Client& c) { return c.Socket != NoSocket; }));
  for (std::size_t round = 0; round < AcceptsPerRound; ++round) {
    if (open >= limit) {
      Client* slowest = SlowestReader(clients, nullptr, now);
      if (!slowest) return Admitted::Full;
      Close(*slowest);
      --open;
    }
    Client c;
    const Accepted got = AcceptClient(Listener, c.Socket, c.Peer);
    if (got == Accepted::NoneWaiting) return Admitted::AllWaiting;
    if (got == Accepted::Failed) {
      // Out of descriptors, most likely: one comes free for the next try.
      if (Client* slowest = SlowestReader(clients, nullptr, now)) Close(*slowest);
      return Admitted::Refused;
    }
    if (OpenCount(clients, c.Peer) >= MaxPerPeer) {
      if (Client* slowest = SlowestReader(clients, &c.Peer, now)) {
        Close(*slowest);
        --open;
      }
    }
    c.Order = ++accepted;
    c.Arrived = now;
    c.Deadline = now + HeaderDeadlineMs;
    // A request that came with the connect is answered before the next
    // newcomer is accepted.
    Step(c, now);
    if (c.Socket != NoSocket) {
      clients.push_back(std::move(c));
      ++open;
    }
  }
  return Admitted::AllWaiting;
}

void ServeLoop(std::size_t limit) {
  std::vector<Client> clients;
  std::vector<SocketWait> waits;
  std::uint64_t accepted = 0;
  std::int64_t acceptPausedUntil = 0;
  while (!Stopping.load()) {
    std::int64_t now = SteadyMilliseconds();
    // While every connection is needed, newcomers wait in the listener's
    // queue until one can make way.
    const std::int64_t listenAt = std::max(acceptPausedUntil, clients.size() < limit ? now : RoomAt(clients, now));
    const bool listening = now >= listenAt;
    std::int64_t wake = listening ? now + 1000 : listenAt;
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
    // answered before newcomers are let in.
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
    if (listening && waits[1].Ready && AcceptNewcomers(clients, limit, accepted, now) == Admitted::Refused) {
      acceptPausedUntil = now + AcceptPauseMs;
    }
    std::erase_if(clients, [](const Client& c) { return c.Socket == NoSocket; });
  }
  for (Client& c : clients) Close(c);
}

}  // namespace

bool StartMetricsServer(const std::string& host, int port, Failure& failure) {
  const std::string where = host + ':' + std::to_string(port);
  Listener = ListenOn(host, port, failure);
  if (Listener == NoSocket) {
    PutInFront(failure, "cannot listen on " + where);
    return false;
  }
  Waiter = OpenWaiter(failure);
  if (Waiter != NoSocket) {
    const std::size_t allowed = DescriptorLimit();
    const std::size_t limit =
        std::clamp(allowed > ReservedDescriptors ? allowed - ReservedDescriptors : 0, FewestClients, MostClients);
    Stopping = false;
    // Under a limit of processes (ulimit -u, a cgroup's pids.max) no thread
    // may be had: told, not an abort.
    try {
      ServerThread = std::thread(ServeLoop, limit);
      return true;
    } catch (const std::system_error& e) {
      failure = Failure{"cannot start its thread", e.code().message()};
    }
    CloseSocket(Waiter);
    Waiter = NoSocket;
  } else {
    PutInFront(failure, "no waiter for its thread");
  }
  PutInFront(failure, "cannot serve on " + where);
  CloseSocket(Listener);
  Listener = NoSocket;
  return false;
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
