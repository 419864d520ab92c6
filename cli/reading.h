#pragma once
// One reading of the barometer, taken through the window's own poll steps
// (the same connect and disconnect rules, the same read), in the same value
// texts.
#include <cstdint>
#include <string>

#include "hid/hid_device.h"
#include "monitor/poll.h"

struct Reading {
  PollOutcome Status = PollOutcome::Absent;
  std::int32_t PressurePascals = 0;
  // The four value texts as the window shows them (UTF-8).
  std::string PressureMmHg;
  std::string PressureHpa;
  std::string Altitude;
  std::string Temperature;
  // With the station's elevation: the pressure reduced to sea level, as texts.
  bool SeaLevel = false;
  std::string Elevation;
  std::string SeaLevelMmHg;
  std::string SeaLevelHpa;
  double SeaLevelPascals = 0;
  std::int32_t TendencySlot = 0;  // IconSlot 2 to 5 when read; from sea level when known
  std::string DevicePath;         // of the opened barometer (UTF-8), "" when unknown
};

// Binds the HID library and starts the monitor over it. Once, before any poll.
void StartReader();
// The same over another device access (for tests); null device: the system's.
void StartReaderOver(const DeviceAccess* device);
// One poll of the monitor, and what came of it.
Reading PollReading();
// A measurement in the window's value texts and its weather picture.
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
