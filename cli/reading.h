#pragma once
// One reading of the barometer as numbers, taken through the window's own
// poll steps (the same connect and disconnect rules, the same read). The
// value texts are made where a value is shown or written.
#include <cstdint>
#include <string>

#include "hid/hid_device.h"
#include "monitor/poll.h"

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

// Binds the HID library and starts the monitor over it. Once, before any poll.
void StartReader();
// The same over another device access (for tests); null device: the system's.
void StartReaderOver(const DeviceAccess* device);
// One poll of the monitor, and what came of it.
Reading PollReading();
// A measurement read, and its weather picture.
Reading ReadingOf(const Measurement& m);
// Adds the sea-level pressure for a station at `elevationMetres`, and takes
// the weather picture from it, as the window does with --elevation.
void AddSeaLevel(Reading& r, double elevationMetres);
void StopReader();

std::string Utf8FromPath(const HidPath& path);
bool IsBarometer(const HidInterfaceInfo& info);

// "clear", "partly_cloudy", "cloudy" or "rain_likely" for slots 2 to 5, else "".
const char* TendencyName(std::int32_t slot);
// The window's tooltip for the slot, UTF-8.
std::string TendencyText(std::int32_t slot);
