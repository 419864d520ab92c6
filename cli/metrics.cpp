#include "cli/metrics.h"

#include <charconv>
#include <cstdlib>

namespace {

void Family(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + ' ' + help + '\n';
  out += std::string("# TYPE ") + name + ' ' + type + '\n';
}

// Prometheus spells the special values NaN, +Inf and -Inf.
std::string SampleValue(const std::string& valueText) {
  if (valueText == "+Infinity") return "+Inf";
  if (valueText == "-Infinity") return "-Inf";
  return valueText;
}

// Pascals to one decimal, whatever the locale.
std::string Pascals(double pa) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, pa, std::chars_format::fixed, 1).ptr;
  std::string s(text, end);
  return s == "-0.0" ? "0.0" : s;
}

}  // namespace

std::string MetricsText(const MetricsState& s) {
  std::string out;
  Family(out, "barometer_connected", "gauge", "Whether the barometer was plugged in at the last poll (1) or not (0).");
  out += std::string("barometer_connected ") + (s.Connected ? "1" : "0") + '\n';
  Family(out, "barometer_pressure_pascals", "gauge", "Air pressure of the last reading, in pascals.");
  if (s.HasValues) out += "barometer_pressure_pascals " + std::to_string(s.PressurePascals) + '\n';
  Family(out, "barometer_temperature_celsius", "gauge", "Temperature of the last reading, in degrees Celsius.");
  if (s.HasValues) out += "barometer_temperature_celsius " + SampleValue(s.Temperature) + '\n';
  Family(out, "barometer_altitude_meters", "gauge",
         "Barometric altitude of the last reading above the standard sea-level pressure, in metres.");
  if (s.HasValues) out += "barometer_altitude_meters " + SampleValue(s.Altitude) + '\n';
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
  Family(out, "barometer_reads_total", "counter", "Feature reads of the barometer tried.");
  out += "barometer_reads_total " + std::to_string(s.Reads) + '\n';
  Family(out, "barometer_read_failures_total", "counter", "Feature reads of the barometer that failed.");
  out += "barometer_read_failures_total " + std::to_string(s.ReadFailures) + '\n';
  if (s.Logging) {
    Family(out, "barometer_log_pending_rows", "gauge", "Rows of the log waiting in memory for the file to be writable.");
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
  if (portText.empty() || portText.size() > 5) return false;
  for (const char c : portText) {
    if (c < '0' || c > '9') return false;
  }
  port = std::atoi(portText.c_str());
  return port >= 1 && port <= 65535;
}
