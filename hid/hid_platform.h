#pragma once
// What the device lookup needs of the system, as a table of entry points.
// The lookup itself (hid_device.cpp) is written once over it; Windows answers
// it through hid.dll and setupapi.dll, Linux straight from hidapi, and tests
// put a scripted fake underneath.
#include <cstdint>
#include <string>

#include "monitor/device_access.h"

// Device paths are UTF-16 on Windows and bytes elsewhere.
#ifdef _WIN32
using HidPathChar = wchar_t;
#else
using HidPathChar = char;
#endif
using HidPath = std::basic_string<HidPathChar>;

// Vendor, product and version of one interface.
struct HidAttributes {
  std::uint16_t VendorID;
  std::uint16_t ProductID;
  std::uint16_t VersionNumber;
};

// One snapshot of the present HID interfaces with a position in it; each
// platform defines its own.
struct HidInterfaceList;

// What stepping to the next interface gave.
inline constexpr int HidInterfaceEnd = 0;      // past the last one, or a failure that ends the walk
inline constexpr int HidInterfaceNamed = 1;    // the path is set (empty when the platform wrote none)
inline constexpr int HidInterfaceUnnamed = 2;  // no path to be had: passed over
// Listed, but its device had gone when it was opened (an unplug at that
// moment): passed over as absent. Also what InterfaceAttributes gives when
// its open found the device gone.
inline constexpr int HidInterfaceGone = 3;

struct HidPlatform {
  // Null when the lookup cannot run at all (an entry point is missing).
  HidInterfaceList* (*ListInterfaces)();  // null on failure
  void (*FreeInterfaces)(HidInterfaceList* list);
  int (*NextInterface)(HidInterfaceList* list, HidPath* path);
  // 1 with the identity of the interface last stepped to, 0 when it cannot
  // be read, HidInterfaceGone when the device went meanwhile. A platform
  // that must open a device to learn it hands the open handle back in
  // *opened (also on failure), for the lookup to keep or close; one that
  // knows it from the list leaves *opened null.
  int (*InterfaceAttributes)(HidInterfaceList* list, const HidPathChar* path, HidAttributes* attributes,
                             HidDeviceHandle* opened);
  // Shared read and write access; null on failure, never another "invalid" value.
  HidDeviceHandle (*OpenPath)(const HidPathChar* path);
  // 1 when the device could be opened for reading and writing now; it is not
  // opened. On Windows also 1 for one that is there but refuses that open.
  int (*CanOpen)(const HidPathChar* path);
  int (*CloseDevice)(HidDeviceHandle handle);
  // 1 when the report named by buffer[0] was read into the buffer; null when
  // the platform has no way to read one.
  int (*GetFeature)(HidDeviceHandle handle, std::uint8_t* buffer, std::uint32_t length);
};

// The system's own table as bound by BindHidApi.
HidPlatform NativeHidPlatform();

// Puts another table under the device operations (null: the system's own)
// and gives back the one used until now.
const HidPlatform* SetHidPlatform(const HidPlatform* platform);

// At most this many interfaces are looked at in one lookup.
inline constexpr std::uint32_t MaxHidInterfaces = 256;
