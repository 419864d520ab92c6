#pragma once
// The walk through a Windows device-setup set of HID interfaces, written over
// a table of the calls it makes so that tests can run it on any system. The
// program itself uses it on Windows only (hid_platform_win.cpp).
#include <cstddef>
#include <cstdint>

#include "hid/hid_platform.h"

// The interface class of HID devices, laid out like a Windows GUID.
struct HidGuid {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};

// The present HID interfaces as the device-setup library holds them; null stands for none.
using HidDeviceSet = void*;

// One interface of a set, filled by the enumeration. Size is set by the
// walk to the size the platform declares for its own record.
struct HidInterfaceRecord {
  std::uint32_t Size;
  HidGuid InterfaceClassGuid;
  std::uint32_t Flags;
  std::uintptr_t Reserved;
};

// Vendor, product and version of an opened device. Size as for the record above.
struct HidAttributesRecord {
  std::uint32_t Size;
  std::uint16_t VendorID;
  std::uint16_t ProductID;
  std::uint16_t VersionNumber;
};

struct SetupApiCalls {
  // Bound at start-up; each may be null, and the walk tests them first.
  void (*GetInterfaceClass)(HidGuid* guid);
  // 1 with the record filled for the index-th interface, 0 past the last or on failure.
  int (*EnumInterface)(HidDeviceSet set, const HidGuid* guid, std::uint32_t index, HidInterfaceRecord* record);
  // With a null detail and size 0 it only reports the size the detail
  // needs; with a buffer of that size it writes the detail, whose path
  // starts DetailPathOffset bytes in and ends with a NUL.
  int (*GetInterfaceDetail)(HidDeviceSet set, HidInterfaceRecord* record, void* detail, std::uint32_t size,
                            std::uint32_t* required);
  int (*GetAttributes)(HidDeviceHandle handle, HidAttributesRecord* attributes);
  int (*GetFeature)(HidDeviceHandle handle, std::uint8_t* buffer, std::uint32_t length);

  // Always there.
  HidDeviceSet (*CreateInterfaceSet)(const HidGuid* guid);  // null on failure
  void (*DestroyInterfaceSet)(HidDeviceSet set);
  // Null on failure; then *gone (when given) tells whether the device was
  // no longer there (unplugged since it was listed).
  HidDeviceHandle (*OpenPath)(const HidPathChar* path, bool* gone);
  int (*CloseDevice)(HidDeviceHandle handle);
  void* (*AllocateZeroed)(std::size_t bytes);  // null on failure
  void (*Release)(void* block);

  // Record sizes as the platform itself declares them.
  std::uint32_t InterfaceRecordSize;
  std::uint32_t DetailFixedSize;
  std::uint32_t DetailPathOffset;
  std::uint32_t AttributesSize;
  // OpenPath with no access rights, for the identity alone: Windows allows it
  // while another program holds the device or this user may not open it.
  // Null: the identity is read through OpenPath.
  HidDeviceHandle (*OpenQuery)(const HidPathChar* path, bool* gone);
};

// The lookup's table over these calls: opening a device is the only way to
// learn its identity here. The calls are read at each use, so a caller may
// change them later; one table at a time.
HidPlatform SetupApiPlatform(const SetupApiCalls* calls);

#ifdef _WIN32
// The calls as bound by BindHidApi (entries of missing entry points are null).
SetupApiCalls NativeSetupApiCalls();
#endif
