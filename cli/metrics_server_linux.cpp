// The metrics endpoint on Linux, served by Debian's cpp-httplib on a thread
// of its own; the poll only hands it copies of the state.
#include <httplib.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <memory>
#include <mutex>
#include <thread>

#include "cli/metrics.h"

namespace {

std::mutex StateLock;
MetricsState Published;
std::unique_ptr<httplib::Server> Server;
std::thread ServerThread;

// Why the address cannot be listened on, in the system's words: the
// server's own bind does not say.
std::string WhyNotListening(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (const int error = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); error != 0) {
    return gai_strerror(error);
  }
  std::string why = "unknown reason";
  for (const addrinfo* a = found; a; a = a->ai_next) {
    const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      why = std::strerror(errno);
      continue;
    }
    const int yes = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool bound = ::bind(s, a->ai_addr, a->ai_addrlen) == 0 && ::listen(s, 1) == 0;
    if (!bound) why = std::strerror(errno);
    ::close(s);
    if (bound) break;
  }
  freeaddrinfo(found);
  return why;
}

}  // namespace

bool StartMetricsServer(const std::string& host, int port, std::string& why) {
  Server = std::make_unique<httplib::Server>();
  // A client that stalls holds only its own worker, and for a second at most
  // between two of its bytes.
  Server->set_read_timeout(1, 0);
  Server->set_write_timeout(5, 0);
  Server->set_keep_alive_timeout(1);
  // Nothing is ever posted here: a body is refused before it is read.
  Server->set_payload_max_length(4096);
  Server->Get("/metrics", [](const httplib::Request&, httplib::Response& response) {
    MetricsState copy;
    {
      const std::lock_guard<std::mutex> hold(StateLock);
      copy = Published;
    }
    response.set_content(MetricsText(copy), "text/plain; version=0.0.4; charset=utf-8");
  });
  const auto notAllowed = [](const httplib::Request&, httplib::Response& response) {
    response.status = 405;
    response.set_header("Allow", "GET, HEAD");
  };
  Server->Post("/metrics", notAllowed);
  Server->Put("/metrics", notAllowed);
  Server->Delete("/metrics", notAllowed);
  Server->Patch("/metrics", notAllowed);
  // Without SO_REUSEPORT, which cpp-httplib sets by default: a second
  // watch on the same port must be refused, not share its scrapes.
  Server->set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (!Server->bind_to_port(host, port)) {
    why = "cannot listen on " + host + ':' + std::to_string(port) + ": " + WhyNotListening(host, port);
    Server.reset();
    return false;
  }
  ServerThread = std::thread([] { Server->listen_after_bind(); });
  return true;
}

void PublishMetrics(const MetricsState& state) {
  const std::lock_guard<std::mutex> hold(StateLock);
  Published = state;
}

void StopMetricsServer() {
  if (!Server) return;
  Server->stop();
  if (ServerThread.joinable()) ServerThread.join();
  Server.reset();
}
