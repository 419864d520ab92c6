#pragma once
// The Prometheus endpoint of watch --serve: the last reading and the read
// counters in the text exposition format, served on a thread of its own.
// Threads: StartMetricsServer, PublishMetrics and StopMetricsServer are the
// watch's, on its main thread; the server's thread answers from the last
// copy handed over, under a lock. The text functions keep nothing and may
// be called from any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "monitor/failure.h"

struct MetricsState {
  bool Connected = false;                   // the barometer was present at the last poll
  bool HasValues = false;                   // the last poll gave a reading: its values are served
  bool HasLastReading = false;              // a reading since the start
  std::int64_t LastReadingUnixSeconds = 0;  // of the last one, kept while reads fail
  std::int32_t PressurePascals = 0;
  double TemperatureCelsius = 0;  // served in the window's one-decimal texts
  double AltitudeMetres = 0;
  bool HasSeaLevel = false;  // with --elevation
  double SeaLevelPascals = 0;
  bool HasTendency = false;        // with --log, once it reaches back 3 hours
  double ChangePascals = 0;        // the 3-hour change as shown, in pascals
  int TendencyCode = -1;           // -1 while the shape is not known
  std::uint64_t Reads = 0;         // feature reads tried
  std::uint64_t ReadFailures = 0;  // of them failed
  bool Logging = false;            // --log: the log's two series are served
  std::uint64_t LogPendingRows = 0;
  std::uint64_t LogWriteFailures = 0;
  // For the page: the last poll's reading as read --json gives it, "" unless
  // that poll read one; else why not, as watch names the event ("absent",
  // "cannot_open", "read_failed").
  std::string ReadingJson;
  std::string Problem = "absent";
  std::int64_t IntervalMs = 1000;  // watch --interval: the page asks as often
};

std::string MetricsText(const MetricsState& state);

// The endpoint's HTTP: a request's header is this long at most.
inline constexpr std::size_t MaxMetricsHeaderBytes = 8192;
// Where the blank line that ends a request's header ends in what came so
// far (the first `seen` bytes were looked at before); npos while it has
// not come.
std::size_t MetricsHeaderEnd(std::string_view received, std::size_t seen);
// The whole answer to one request header, its blank line included: GET or
// HEAD /metrics (or http://HOST/metrics, as a proxy asks, after at most one
// empty line), else 404, 405 or, for one malformed or too long, 400. Every
// answer closes its connection, so a client never holds one between scrapes.
std::string MetricsAnswer(std::string_view header, const MetricsState& state);
// For a header that did not come in time.
std::string MetricsTimeoutAnswer();

// A TCP port: 1 to 65535, in digits only.
bool ParsePort(const std::string& text, int& port);
// "HOST:PORT", "[v6]:PORT", ":PORT" or "PORT"; without a host, 127.0.0.1.
bool ParseListenAddress(const std::string& text, std::string& host, int& port);

// Binds and starts serving; false with failure filled when it cannot listen.
bool StartMetricsServer(const std::string& host, int port, Failure& failure);
// Hands the server a copy of the state; never waits for a client.
void PublishMetrics(const MetricsState& state);
void StopMetricsServer();
