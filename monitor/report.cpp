#include "monitor/report.h"

#include <charconv>
#include <cmath>

BarometerReport ParseBarometerReport(ReportBytes bytes) {
  BarometerReport report{};
  report.ReportId = bytes[0];
  report.TemperatureTenths = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[1] | (bytes[2] << 8)));
  const std::uint32_t pressure = static_cast<std::uint32_t>(bytes[3]) | (static_cast<std::uint32_t>(bytes[4]) << 8) |
                                 (static_cast<std::uint32_t>(bytes[5]) << 16) |
                                 (static_cast<std::uint32_t>(bytes[6]) << 24);
  report.PressurePascals = static_cast<std::int32_t>(pressure);
  return report;
}

double AltitudeFromPressure(double pascals) {
  const double ratio = pascals / SeaLevelPressurePa;
  const double power = std::pow(ratio, AltitudeExponent);
  return (1.0 - power) * AltitudeScaleMetres;
}

Measurement DecodeMeasurement(ReportBytes bytes, std::int32_t offsetPascals) {
  const BarometerReport report = ParseBarometerReport(bytes);
  // In 64 bits: a report near the type's end must not wrap with the offset.
  const std::int64_t corrected = std::int64_t{report.PressurePascals} + offsetPascals;
  const auto pascals = static_cast<double>(corrected);
  Measurement m{};
  m.PressurePascals = static_cast<std::int32_t>(corrected);
  m.PressureMmHg = pascals * MmHgPerPascal;
  m.PressureHpa = pascals / PascalsPerHectopascal;
  m.AltitudeMetres = AltitudeFromPressure(pascals);
  m.TemperatureCelsius = static_cast<float>(report.TemperatureTenths) / TemperatureDivisor;
  return m;
}

std::string ValueText(double value) {
  if (std::isinf(value)) return value > 0 ? "+Infinity" : "-Infinity";
  if (std::isnan(value)) return "NaN";
  if (value == 0.0) return "0.0";
  // Room for the largest double written out in full: 309 digits, sign, point, one decimal.
  char text[320];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  return std::string(text, result.ptr);
}

UiString FormatValueText(double value) {
  // Only ASCII digits, sign and point: each byte is one character of the toolkit's text.
  const std::string text = ValueText(value);
  return UiString(text.begin(), text.end());
}

std::string FixedText(double value, int decimals) {
  char text[320];
  const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return "?";
  std::string s(text, r.ptr);
  if (s == "-0" || s == "-0.0") s.erase(0, 1);
  return s;
}

std::uint16_t RoundPressureMmHg(double pressureMmHg) {
  // The magnitude stays below 16.2 million for every 32-bit pressure, and
  // below 60 million reduced to sea level from 9000 m, so the nearest
  // integer always fits; only its low 16 bits are kept.
  const auto whole = static_cast<std::int32_t>(std::nearbyint(pressureMmHg));
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(whole) & 0xFFFFu);
}
