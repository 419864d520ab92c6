#pragma once
// The reader's poll: one reading of the barometer, taken through the
// window's own poll steps (the same connect and disconnect rules, the same
// read).
#include <cstdint>
#include <string>

#include "hid/hid_device.h"
#include "monitor/poll.h"
#include "monitor/reading.h"

// Binds the HID library and starts the monitor over it. Once, before any poll.
void StartReader();
// The same over another device access (for tests); null device: the system's.
void StartReaderOver(const DeviceAccess* device);
// One poll of the monitor, and what came of it.
Reading PollReading();
void StopReader();

std::string Utf8FromPath(const HidPath& path);
bool IsBarometer(const HidInterfaceInfo& info);

// "clear", "partly_cloudy", "cloudy" or "rain_likely" for slots 2 to 5, else "".
const char* TendencyName(std::int32_t slot);
// The window's tooltip for the slot, UTF-8.
std::string TendencyText(std::int32_t slot);
