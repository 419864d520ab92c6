#pragma once
// What the poll needs of device access, kept apart from the poll so the
// device layer that answers it sees nothing else of the monitor.
#include <cstdint>

// An opened device: a file handle on Windows, a hidapi device elsewhere.
using HidDeviceHandle = void*;

// The lookups take the product identifier first, then vendor, version (-1
// for any) and match index.
struct DeviceAccess {
  std::int32_t (*IsHidDevicePresent)(std::int32_t productId, std::int32_t vendorId, std::int32_t version,
                                     std::int32_t index);
  HidDeviceHandle (*OpenHidDevice)(std::int32_t productId, std::int32_t vendorId, std::int32_t version,
                                   std::int32_t index);
  // 1 when the report was read into the buffer, anything else is a failure.
  std::int32_t (*GetFeatureReport)(HidDeviceHandle handle, std::uint8_t* buffer, std::int32_t length);
  std::int32_t (*CloseDeviceHandle)(HidDeviceHandle handle);
};
