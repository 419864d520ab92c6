#pragma once
// Device access: the lookup of a HID device among the present interfaces,
// opening it and reading its feature report.
#include <cstdint>
#include <vector>

#include "hid/hid_platform.h"
#include "monitor/device_access.h"

// The handle of the index-th present device matching product, vendor and
// version (-1 for any), opened for reading and writing; null when none. When
// path is given, it gets the path of the interface that matched.
HidDeviceHandle FindHidDevice(std::uint16_t productId, std::uint16_t vendorId, std::int16_t version,
                              std::uint16_t index, HidPath* path = nullptr);
HidDeviceHandle OpenHidDevice(std::int32_t productId, std::int32_t vendorId, std::int32_t version, std::int32_t index);
// 1 when a matching device could be opened just now, else 0. Where the
// platform knows the identity without opening, nothing is opened.
std::int32_t IsHidDevicePresent(std::int32_t productId, std::int32_t vendorId, std::int32_t version,
                                std::int32_t index);
// 1 when the report was read into the buffer, else 0.
std::int32_t GetFeatureReport(HidDeviceHandle handle, std::uint8_t* buffer, std::int32_t length);
std::int32_t CloseDeviceHandle(HidDeviceHandle handle);
// The path OpenHidDevice found for the handle it gave last, while it is
// open; empty for any other handle.
HidPath OpenedHidDevicePath(HidDeviceHandle handle);

// The four operations above, as the poll takes them.
extern const DeviceAccess HidDeviceAccess;

// One present HID interface as the lookup sees it.
struct HidInterfaceInfo {
  HidPath Path;
  bool Identified;  // false when its attributes could not be read
  HidAttributes Attributes;
};

// Every present interface in enumeration order (at most MaxHidInterfaces),
// with its identity; nothing is kept open.
std::vector<HidInterfaceInfo> ListHidInterfaces();
