#pragma once
// The barometer's feature report and what it turns into on screen.
#include <bit>
#include <cstdint>
#include <span>
#include <string>

#include "monitor/ui_text.h"

// 9 bytes, little-endian, packed: report id, temperature in tenths of a
// degree (bytes 1-2), pressure in pascals (bytes 3-6), two unused bytes.
inline constexpr int BarometerReportLength = 9;
struct BarometerReport {
  std::uint8_t ReportId;
  std::int16_t TemperatureTenths;
  std::int32_t PressurePascals;
};

struct Measurement {
  std::int32_t PressurePascals;  // as the report gives it, with the user's offset
  double PressureMmHg;
  double PressureHpa;
  double AltitudeMetres;
  float TemperatureCelsius;
};

inline constexpr double MmHgPerPascal = 0.0075004;
inline constexpr double PascalsPerHectopascal = 100.0;
inline constexpr double SeaLevelPressurePa = 101325.0;
// One unit in the last place above the double nearest to 0.190294; the
// altitudes users compare against were computed with exactly this value.
inline constexpr double AltitudeExponent = std::bit_cast<double>(std::uint64_t{0x3FC85B8DC55000CA});
inline constexpr double AltitudeScaleMetres = 44330.0;
inline constexpr float TemperatureDivisor = 10.0f;

using ReportBytes = std::span<const std::uint8_t, BarometerReportLength>;

BarometerReport ParseBarometerReport(ReportBytes bytes);
// The pressure gets the user's offset first, so every value follows from the
// corrected one.
Measurement DecodeMeasurement(ReportBytes bytes, std::int32_t offsetPascals = 0);
double AltitudeFromPressure(double pascals);
// One decimal, a full stop whatever the locale, and the texts "+Infinity",
// "-Infinity", "NaN" and "0.0" for the special values.
UiString FormatValueText(double value);
// The same text in UTF-8 (it is ASCII), for what the reader and the log write.
std::string ValueText(double value);
// `decimals` digits after a full stop whatever the locale, without the minus
// of "-0" and "-0.0" (-0.04 gives "0.0"): for the barograph's labels and the
// metrics. "?" when the value does not fit.
std::string FixedText(double value, int decimals);
// Nearest whole mmHg (ties to even), wrapped to 16 bits.
std::uint16_t RoundPressureMmHg(double pressureMmHg);
