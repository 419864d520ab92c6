// The metrics endpoint: a thread of its own that accepts, reads each
// request's header under a deadline and answers the one GET itself. A slow
// or idle client holds a descriptor for a second at most, and one client
// address only a few at once, so none of them can keep a scrape waiting.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/endpoint_socket.h"
#include "cli/metrics.h"
#include "cli/system.h"

namespace {

// A request's header must be in within a second of the connect, and the
// answer out within a second after it.
constexpr std::int64_t HeaderDeadlineMs = 1000;
constexpr std::int64_t AnswerDeadlineMs = 1000;
constexpr std::size_t MaxHeaderBytes = 8192;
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

constexpr char PlainText[] = "Content-Type: text/plain; charset=utf-8\r\n";
constexpr char MetricsType[] = "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n";

std::mutex StateLock;
MetricsState Published;
std::atomic<bool> Stopping{false};
SocketHandle Listener = NoSocket;
SocketHandle Waiter = NoSocket;
std::thread ServerThread;

// Every answer closes its connection: a client never holds one between
// scrapes.
std::string AnswerText(std::string_view status, std::string_view headers, std::string_view body, bool withBody) {
  std::string text = "HTTP/1.1 ";
  text.append(status)
      .append("\r\nContent-Length: ")
      .append(std::to_string(body.size()))
      .append("\r\nConnection: close\r\n")
      .append(headers)
      .append("\r\n");
  if (withBody) text.append(body);
  return text;
}

std::string BadRequest() { return AnswerText("400 Bad Request", PlainText, "bad request\n", true); }

bool IsToken(std::string_view text) {
  constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           marks.find(c) != std::string_view::npos;
  });
}

// Where the blank line after the header ends (lines end in CRLF or a bare
// LF), looking from `from` on; npos while it has not come.
std::size_t HeaderEnd(std::string_view in, std::size_t from) {
  for (std::size_t i = in.find('\n', from); i != std::string_view::npos; i = in.find('\n', i + 1)) {
    std::size_t next = i + 1;
    if (next < in.size() && in[next] == '\r') ++next;
    if (next < in.size() && in[next] == '\n') return next + 1;
  }
  return std::string_view::npos;
}

// The answer to one whole header, blank line included.
std::string AnswerTo(std::string_view header) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < header.size();) {
    std::size_t end = header.find('\n', start);
    std::string_view line = header.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    lines.push_back(line);
    start = end + 1;
  }
  for (const std::string_view line : lines) {
    for (const char c : line) {
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\t') || u == 0x7f) return BadRequest();
    }
  }
  if (lines.empty()) return BadRequest();
  // METHOD SP TARGET SP HTTP/1.x
  const std::string_view first = lines[0];
  const std::size_t space1 = first.find(' ');
  const std::size_t space2 = space1 == std::string_view::npos ? space1 : first.find(' ', space1 + 1);
  if (space2 == std::string_view::npos || first.find(' ', space2 + 1) != std::string_view::npos) return BadRequest();
  const std::string_view method = first.substr(0, space1);
  const std::string_view target = first.substr(space1 + 1, space2 - space1 - 1);
  const std::string_view version = first.substr(space2 + 1);
  if (!IsToken(method) || target.empty() || target[0] != '/' || (version != "HTTP/1.1" && version != "HTTP/1.0")) {
    return BadRequest();
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos || !IsToken(lines[i].substr(0, colon))) return BadRequest();
  }
  if (target.substr(0, target.find('?')) != "/metrics") {
    return AnswerText("404 Not Found", PlainText, "not found\n", true);
  }
  if (method != "GET" && method != "HEAD") {
    return AnswerText("405 Method Not Allowed", std::string("Allow: GET, HEAD\r\n") + PlainText,
                      "method not allowed\n", true);
  }
  MetricsState copy;
  {
    const std::lock_guard<std::mutex> hold(StateLock);
    copy = Published;
  }
  return AnswerText("200 OK", MetricsType, MetricsText(copy), method == "GET");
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
    const std::size_t end = HeaderEnd(c.Header, seen < 3 ? 0 : seen - 3);
    if (end != std::string::npos) {
      if (end > MaxHeaderBytes) return StartAnswer(c, BadRequest(), now);
      return StartAnswer(c, AnswerTo(std::string_view(c.Header).substr(0, end)), now);
    }
    if (c.Header.size() > MaxHeaderBytes) return StartAnswer(c, BadRequest(), now);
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
        const std::string late = AnswerText("408 Request Timeout", PlainText, "request timeout\n", true);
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
