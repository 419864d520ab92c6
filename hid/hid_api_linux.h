#pragma once
// The HID entry-point table on Linux: the same slots as on Windows, filled
// from a small layer of our own over hidapi (hidraw backend).
#include <hidapi.h>

#include <cstddef>
#include <cstdint>

#include "hid/hid_platform.h"

struct HidApiTable {
  // Both stand for hidapi having started (hid_init); null when it did not.
  void* HidModule;
  void* SetupModule;

  void (*HidD_GetHidGuid)(HidGuid* guid);
  int (*HidD_GetAttributes)(HidDeviceHandle handle, HidAttributes* attributes);
  // Nothing calls these eleven, so the layer leaves them null.
  int (*HidD_GetPreparsedData)(HidDeviceHandle handle, void** preparsed);
  int (*HidD_FreePreparsedData)(void* preparsed);
  long (*HidP_GetCaps)(void* preparsed, void* caps);
  int (*HidD_GetInputReport)(HidDeviceHandle handle, void* buffer, std::uint32_t length);
  int (*HidD_SetOutputReport)(HidDeviceHandle handle, void* buffer, std::uint32_t length);
  int (*HidD_GetFeature)(HidDeviceHandle handle, std::uint8_t* buffer, std::uint32_t length);
  int (*HidD_SetFeature)(HidDeviceHandle handle, void* buffer, std::uint32_t length);
  int (*HidD_GetNumInputBuffers)(HidDeviceHandle handle, std::uint32_t* count);
  int (*HidD_GetManufacturerString)(HidDeviceHandle handle, void* buffer, std::uint32_t length);
  int (*HidD_GetProductString)(HidDeviceHandle handle, void* buffer, std::uint32_t length);
  int (*HidD_GetSerialNumberString)(HidDeviceHandle handle, void* buffer, std::uint32_t length);
  int (*HidD_GetIndexedString)(HidDeviceHandle handle, std::uint32_t index, void* buffer, std::uint32_t length);

  int (*SetupDiEnumDeviceInterfaces)(HidDeviceSet set, const HidGuid* guid, std::uint32_t index,
                                     HidInterfaceRecord* record);
  int (*SetupDiGetDeviceInterfaceDetailW)(HidDeviceSet set, HidInterfaceRecord* record, void* detail,
                                          std::uint32_t size, std::uint32_t* required);
};

// Written only by BindHidApi.
extern HidApiTable HidApi;

// The detail record of one interface: its size field, then the hidraw node's
// path with its NUL.
struct HidInterfaceDetail {
  std::uint32_t Size;
  char DevicePath[1];
};

// The layer's counterparts of the set, open and close calls that Windows
// imports directly.
HidDeviceSet HidLayerCreateInterfaceSet(const HidGuid* guid);
void HidLayerDestroyInterfaceSet(HidDeviceSet set);
HidDeviceHandle HidLayerOpenPath(const char* path);
int HidLayerCloseDevice(HidDeviceHandle handle);

// Everything the layer asks of hidapi and of the system, so tests can run it
// without devices.
struct HidapiCalls {
  int (*Init)();
  int (*Exit)();
  hid_device_info* (*Enumerate)(unsigned short vendorId, unsigned short productId);
  void (*FreeEnumeration)(hid_device_info* list);
  hid_device* (*OpenPath)(const char* path);
  void (*Close)(hid_device* device);
  hid_device_info* (*GetDeviceInfo)(hid_device* device);
  int (*GetFeatureReport)(hid_device* device, unsigned char* data, std::size_t length);
  // 0 when the node can be opened for reading and writing, else the errno that says why not.
  int (*NodeAccessError)(const char* path);
  // Writes one line for the user (with its newline) to standard error.
  void (*Warn)(const char* line);
};

// Puts other calls under the layer (null: hidapi's own) and gives back the
// ones used until now.
const HidapiCalls* SetHidapiCalls(const HidapiCalls* calls);

// Where the udev rule that grants access to the barometer goes.
inline constexpr char UdevRulePath[] = "/etc/udev/rules.d/70-usb-barometer.rules";
