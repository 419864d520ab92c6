#include "cli/metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <vector>

#include "cli/weather_page.h"
#include "monitor/report.h"

namespace {

void Family(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + ' ' + help + '\n';
  out += std::string("# TYPE ") + name + ' ' + type + '\n';
}

// The window's value text, but with the infinities as Prometheus spells
// them (+Inf, -Inf; NaN is the same).
std::string SampleValue(double value) {
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return ValueText(value);
}

// Pascals to one decimal, whatever the locale.
std::string Pascals(double pa) { return FixedText(pa, 1); }

// The answers of the endpoint's HTTP.

constexpr char PlainText[] = "Content-Type: text/plain; charset=utf-8\r\n";
constexpr char MetricsType[] = "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n";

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

EndpointAnswer MetricsRoute(std::string_view, const MetricsState& state) {
  return {"200 OK", MetricsType, MetricsText(state)};
}

// What each path answers to GET and HEAD; any other path is not found.
struct Route {
  std::string_view Path;
  EndpointAnswer (*Answer)(std::string_view query, const MetricsState& state);
};
constexpr Route Routes[] = {
    {"/metrics", MetricsRoute},           {"/", PageHtmlAnswer},
    {"/page.css", PageStyleAnswer},       {"/page.js", PageScriptAnswer},
    {"/reading.json", ReadingJsonAnswer}, {"/barograph.svg", BarographAnswer},
    {"/weather.ico", WeatherIconAnswer},  {"/favicon.ico", FaviconAnswer},
};

std::string BadRequest() { return AnswerText("400 Bad Request", PlainText, "bad request\n", true); }

// The path of an origin-form target ("/metrics?x"), or of an absolute-form
// one as a proxy would send it ("http://host:9105/metrics?x"); empty when
// it is neither.
std::string_view TargetPath(std::string_view target) {
  if (!target.empty() && target[0] == '/') return target.substr(0, target.find('?'));
  const std::size_t colon = target.find("://");
  if (colon == std::string_view::npos) return {};
  std::string scheme(target.substr(0, colon));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (scheme != "http" && scheme != "https") return {};
  const std::string_view rest = target.substr(colon + 3);
  const std::size_t hostEnd = rest.find_first_of("/?");
  if (hostEnd == 0 || rest.empty()) return {};
  if (hostEnd == std::string_view::npos || rest[hostEnd] == '?') return "/";
  return rest.substr(hostEnd, rest.find('?', hostEnd) - hostEnd);
}

bool IsToken(std::string_view text) {
  constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           marks.find(c) != std::string_view::npos;
  });
}

}  // namespace

// Lines end in CRLF or a bare LF.
std::size_t MetricsHeaderEnd(std::string_view in, std::size_t seen) {
  // The blank line may have begun up to three bytes before.
  for (std::size_t i = in.find('\n', seen < 3 ? 0 : seen - 3); i != std::string_view::npos; i = in.find('\n', i + 1)) {
    std::size_t next = i + 1;
    if (next < in.size() && in[next] == '\r') ++next;
    if (next < in.size() && in[next] == '\n') return next + 1;
  }
  return std::string_view::npos;
}

std::string MetricsAnswer(std::string_view header, const MetricsState& state) {
  if (header.size() > MaxMetricsHeaderBytes || MetricsHeaderEnd(header, 0) != header.size()) return BadRequest();
  std::vector<std::string_view> lines;
  // A client may end what it sent before with an extra line end: one empty
  // line before the request line is ignored.
  const std::size_t leading = header.rfind("\r\n", 0) == 0 ? 2 : header.rfind('\n', 0) == 0 ? 1 : 0;
  for (std::size_t start = leading; start < header.size();) {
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
  const std::string_view path = TargetPath(target);
  if (!IsToken(method) || path.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0")) return BadRequest();
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos || !IsToken(lines[i].substr(0, colon))) return BadRequest();
  }
  const std::size_t mark = target.find('?');
  const std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
  const Route* route =
      std::find_if(std::begin(Routes), std::end(Routes), [&](const Route& r) { return r.Path == path; });
  if (route == std::end(Routes)) return AnswerText("404 Not Found", PlainText, "not found\n", true);
  if (method != "GET" && method != "HEAD") {
    return AnswerText("405 Method Not Allowed", std::string("Allow: GET, HEAD\r\n") + PlainText, "method not allowed\n",
                      true);
  }
  const EndpointAnswer answer = route->Answer(query, state);
  return AnswerText(answer.Status, answer.Headers, answer.Body, method == "GET");
}

std::string MetricsTimeoutAnswer() { return AnswerText("408 Request Timeout", PlainText, "request timeout\n", true); }

std::string MetricsText(const MetricsState& s) {
  std::string out;
  Family(out, "barometer_connected", "gauge", "Whether the barometer was plugged in at the last poll (1) or not (0).");
  out += std::string("barometer_connected ") + (s.Connected ? "1" : "0") + '\n';
  Family(out, "barometer_pressure_pascals", "gauge", "Air pressure of the last reading, in pascals.");
  if (s.HasValues) out += "barometer_pressure_pascals " + std::to_string(s.PressurePascals) + '\n';
  Family(out, "barometer_temperature_celsius", "gauge", "Temperature of the last reading, in degrees Celsius.");
  if (s.HasValues) out += "barometer_temperature_celsius " + SampleValue(s.TemperatureCelsius) + '\n';
  Family(out, "barometer_altitude_meters", "gauge",
         "Barometric altitude of the last reading above the standard sea-level pressure, in metres.");
  if (s.HasValues) out += "barometer_altitude_meters " + SampleValue(s.AltitudeMetres) + '\n';
  Family(out, "barometer_pressure_sea_level_pascals", "gauge",
         "Air pressure of the last reading reduced to sea level from the station's elevation, in pascals.");
  if (s.HasValues && s.HasSeaLevel) out += "barometer_pressure_sea_level_pascals " + Pascals(s.SeaLevelPascals) + '\n';
  Family(out, "barometer_pressure_change_3h_pascals", "gauge",
         "Change of the air pressure over the last 3 hours, from the log, in pascals.");
  if (s.HasValues && s.HasTendency) out += "barometer_pressure_change_3h_pascals " + Pascals(s.ChangePascals) + '\n';
  Family(out, "barometer_pressure_tendency_code", "gauge",
         "Characteristic of the 3-hour pressure tendency, WMO code table 0200 (0 to 8).");
  if (s.HasValues && s.HasTendency && s.TendencyCode >= 0) {
    out += "barometer_pressure_tendency_code " + std::to_string(s.TendencyCode) + '\n';
  }
  Family(out, "barometer_last_reading_timestamp_seconds", "gauge",
         "Unix time of the last reading, in seconds; it stays while reads fail or the barometer is gone.");
  if (s.HasLastReading) {
    out += "barometer_last_reading_timestamp_seconds " + std::to_string(s.LastReadingUnixSeconds) + '\n';
  }
  Family(out, "barometer_reads_total", "counter", "Feature reads of the barometer tried.");
  out += "barometer_reads_total " + std::to_string(s.Reads) + '\n';
  Family(out, "barometer_read_failures_total", "counter", "Feature reads of the barometer that failed.");
  out += "barometer_read_failures_total " + std::to_string(s.ReadFailures) + '\n';
  if (s.Logging) {
    Family(out, "barometer_log_pending_rows", "gauge",
           "Rows of the log waiting in memory for the file to be writable.");
    out += "barometer_log_pending_rows " + std::to_string(s.LogPendingRows) + '\n';
    Family(out, "barometer_log_write_failures_total", "counter", "Opens and writes of the log that failed.");
    out += "barometer_log_write_failures_total " + std::to_string(s.LogWriteFailures) + '\n';
  }
  return out;
}

bool ParseListenAddress(const std::string& text, std::string& host, int& port) {
  std::string portText = text;
  host = "127.0.0.1";
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find("]:");
    if (close == std::string::npos || close < 2) return false;
    host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    if (text.find(':') != colon) return false;  // a bare IPv6 address needs its brackets
    if (colon > 0) host = text.substr(0, colon);
    portText = text.substr(colon + 1);
  }
  return ParsePort(portText, port);
}

bool ParsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  port = std::atoi(text.c_str());
  return port >= 1 && port <= 65535;
}
