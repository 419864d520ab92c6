#pragma once
// What the device lookup needs of the system, as a table of entry points.
// Windows maps it onto hid.dll, setupapi.dll and the kernel; Linux onto a
// small layer over hidapi; tests put a scripted fake underneath.
#include <cstddef>
#include <cstdint>

#include "monitor/poll.h"

// Device paths are UTF-16 on Windows and bytes elsewhere.
#ifdef _WIN32
using HidPathChar = wchar_t;
#else
using HidPathChar = char;
#endif

// The interface class of HID devices, laid out like a Windows GUID.
struct HidGuid {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};

// The present HID interfaces, one snapshot; null stands for none.
using HidDeviceSet = void*;

// One interface of a set, filled by the enumeration. Size is set by the
// lookup to the size the platform declares for its own record.
struct HidInterfaceRecord {
  std::uint32_t Size;
  HidGuid InterfaceClassGuid;
  std::uint32_t Flags;
  std::uintptr_t Reserved;
};

// Vendor, product and version of an opened device. Size as for the record above.
struct HidAttributes {
  std::uint32_t Size;
  std::uint16_t VendorID;
  std::uint16_t ProductID;
  std::uint16_t VersionNumber;
};

struct HidPlatform {
  // Bound at start-up; each may be null, and the lookup tests them first.
  void (*GetInterfaceClass)(HidGuid* guid);
  // 1 with the record filled for the index-th interface, 0 past the last or on failure.
  int (*EnumInterface)(HidDeviceSet set, const HidGuid* guid, std::uint32_t index, HidInterfaceRecord* record);
  // With a null detail and size 0 it only reports the size the detail
  // needs; with a buffer of that size it writes the detail, whose path
  // starts DetailPathOffset bytes in and ends with a NUL.
  int (*GetInterfaceDetail)(HidDeviceSet set, HidInterfaceRecord* record, void* detail, std::uint32_t size,
                            std::uint32_t* required);
  int (*GetAttributes)(HidDeviceHandle handle, HidAttributes* attributes);
  // 1 when the report named by buffer[0] was read into the buffer.
  int (*GetFeature)(HidDeviceHandle handle, std::uint8_t* buffer, std::uint32_t length);

  // Always there.
  HidDeviceSet (*CreateInterfaceSet)(const HidGuid* guid);  // null on failure
  void (*DestroyInterfaceSet)(HidDeviceSet set);
  // Shared read and write access; null on failure, never another "invalid" value.
  HidDeviceHandle (*OpenPath)(const HidPathChar* path);
  int (*CloseDevice)(HidDeviceHandle handle);
  void* (*AllocateZeroed)(std::size_t bytes);  // null on failure
  void (*Release)(void* block);

  // Record sizes as the platform itself declares them.
  std::uint32_t InterfaceRecordSize;
  std::uint32_t DetailFixedSize;
  std::uint32_t DetailPathOffset;
  std::uint32_t AttributesSize;
};

// The system's own table, as bound by BindHidApi (entries of missing entry
// points are null; before binding all of them are).
HidPlatform NativeHidPlatform();

// Puts another table under the device operations (null: the system's own)
// and gives back the one used until now.
const HidPlatform* SetHidPlatform(const HidPlatform* platform);

// At most this many interfaces are looked at in one lookup.
inline constexpr std::uint32_t MaxHidInterfaces = 256;
