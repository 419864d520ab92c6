#pragma once
// Device access: the lookup of a HID device among the present interfaces,
// opening it and reading its feature report.
#include <cstdint>

#include "monitor/poll.h"

// The handle of the index-th present device matching product, vendor and
// version (-1 for any), opened for reading and writing; null when none.
HidDeviceHandle FindHidDevice(std::uint16_t productId, std::uint16_t vendorId, std::int16_t version,
                              std::uint16_t index);
HidDeviceHandle OpenHidDevice(std::int32_t productId, std::int32_t vendorId, std::int32_t version,
                              std::int32_t index);
// 1 when a matching device could be opened just now (and was closed again), else 0.
std::int32_t IsHidDevicePresent(std::int32_t productId, std::int32_t vendorId, std::int32_t version,
                                std::int32_t index);
// 1 when the report was read into the buffer, else 0.
std::int32_t GetFeatureReport(HidDeviceHandle handle, std::uint8_t* buffer, std::int32_t length);
std::int32_t CloseDeviceHandle(HidDeviceHandle handle);

// The four operations above, as the poll takes them.
extern const DeviceAccess HidDeviceAccess;
