// The metrics endpoint on Linux, served by Debian's cpp-httplib on a thread
// of its own; the poll only hands it copies of the state.
#include <httplib.h>

#include <memory>
#include <mutex>
#include <thread>

#include "cli/metrics.h"

namespace {

std::mutex StateLock;
MetricsState Published;
std::unique_ptr<httplib::Server> Server;
std::thread ServerThread;

}  // namespace

bool StartMetricsServer(const std::string& host, int port, std::string& why) {
  Server = std::make_unique<httplib::Server>();
  // A client that stalls holds only its own worker, and not for long.
  Server->set_read_timeout(5, 0);
  Server->set_write_timeout(5, 0);
  Server->set_keep_alive_timeout(5);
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
  if (!Server->bind_to_port(host, port)) {
    why = "cannot listen on " + host + ':' + std::to_string(port);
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
