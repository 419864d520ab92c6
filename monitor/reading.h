#pragma once
// One reading of the barometer as numbers, for both front ends. The value
// texts are made where a value is shown or written (ValueText gives the
// window's one-decimal text).
#include <cstdint>
#include <string>

#include "monitor/poll.h"
#include "monitor/report.h"

struct Reading {
  PollOutcome Status = PollOutcome::Absent;
  // The measurement's values, the user's offset included.
  std::int32_t PressurePascals = 0;
  double PressureMmHg = 0;
  double PressureHpa = 0;
  double AltitudeMetres = 0;
  float TemperatureCelsius = 0;
  // With the station's elevation: the pressure reduced to sea level.
  bool SeaLevel = false;
  double ElevationMetres = 0;
  double SeaLevelPascals = 0;
  double SeaLevelMmHg = 0;
  double SeaLevelHpa = 0;
  std::int32_t TendencySlot = 0;  // IconSlot 2 to 5 when read; from sea level when known
  std::string DevicePath;         // of the opened barometer (UTF-8), "" when unknown
};

// A measurement read, and its weather picture.
Reading ReadingOf(const Measurement& m);
// Adds the sea-level pressure for a station at `elevationMetres`, and takes
// the weather picture from it, as the window does with --elevation. A
// reading not read is left as it is.
void AddSeaLevel(Reading& r, double elevationMetres);
