#include "hid/hid_device.h"

#include <cstring>
#include <string>

#include "hid/hid_platform.h"

namespace {

const HidPlatform* PlatformOverride = nullptr;

HidPlatform CurrentPlatform() { return PlatformOverride ? *PlatformOverride : NativeHidPlatform(); }

using HidPath = std::basic_string<HidPathChar>;

// The set is destroyed on every way out of the lookup.
struct InterfaceSetOwner {
  const HidPlatform& Platform;
  HidDeviceSet Set;
  ~InterfaceSetOwner() { Platform.DestroyInterfaceSet(Set); }
};

// The path as far as its NUL, but never past the end of the buffer, whatever
// the platform wrote.
HidPath CopyDetailPath(const HidPlatform& p, const unsigned char* detail, std::uint32_t size) {
  HidPath path;
  for (std::size_t at = p.DetailPathOffset; at + sizeof(HidPathChar) <= size; at += sizeof(HidPathChar)) {
    HidPathChar c;
    std::memcpy(&c, detail + at, sizeof c);
    if (c == 0) break;
    path.push_back(c);
  }
  return path;
}

// The device path of one interface. False when the platform names no size
// for its detail or no buffer of that size can be had: the interface is then
// passed over without an open.
bool GetInterfacePath(const HidPlatform& p, HidDeviceSet set, HidInterfaceRecord& record, HidPath& path) {
  std::uint32_t required = 0;
  p.GetInterfaceDetail(set, &record, nullptr, 0, &required);  // fails as a rule: only the size counts
  // Too small to hold even the detail's own size field: nothing to read either.
  if (required < sizeof(std::uint32_t)) return false;
  auto* detail = static_cast<unsigned char*>(p.AllocateZeroed(required));
  if (!detail) return false;
  std::memcpy(detail, &p.DetailFixedSize, sizeof p.DetailFixedSize);
  std::uint32_t written = 0;
  // Its answer is ignored: when it fails the buffer still holds zeros, the
  // path comes out empty and the open fails.
  p.GetInterfaceDetail(set, &record, detail, required, &written);
  path = CopyDetailPath(p, detail, required);
  p.Release(detail);
  return true;
}

}  // namespace

const HidPlatform* SetHidPlatform(const HidPlatform* platform) {
  const HidPlatform* previous = PlatformOverride;
  PlatformOverride = platform;
  return previous;
}

HidDeviceHandle FindHidDevice(std::uint16_t productId, std::uint16_t vendorId, std::int16_t version,
                              std::uint16_t index) {
  const HidPlatform p = CurrentPlatform();
  if (!p.GetInterfaceClass || !p.EnumInterface || !p.GetInterfaceDetail || !p.GetAttributes) return nullptr;

  HidInterfaceRecord record{};
  record.Size = p.InterfaceRecordSize;
  std::uint16_t matches = 0;

  HidGuid guid{};
  p.GetInterfaceClass(&guid);
  const HidDeviceSet set = p.CreateInterfaceSet(&guid);
  if (!set) return nullptr;
  const InterfaceSetOwner owner{p, set};
  // Holds the path of the interface last handled; gone when the lookup returns.
  HidPath path;

  for (std::uint32_t i = 0; i < MaxHidInterfaces; ++i) {
    if (!p.EnumInterface(set, &guid, i, &record)) break;
    if (!GetInterfacePath(p, set, record, path)) continue;
    const HidDeviceHandle handle = p.OpenPath(path.c_str());
    if (!handle) continue;  // neither counted nor closed

    HidAttributes attributes{};
    attributes.Size = p.AttributesSize;
    const bool matching = p.GetAttributes(handle, &attributes) && attributes.ProductID == productId &&
                          attributes.VendorID == vendorId &&
                          (version == -1 || attributes.VersionNumber == static_cast<std::uint16_t>(version));
    if (matching) {
      if (matches == index) return handle;
      ++matches;
    }
    p.CloseDevice(handle);
  }
  return nullptr;
}

HidDeviceHandle OpenHidDevice(std::int32_t productId, std::int32_t vendorId, std::int32_t version,
                              std::int32_t index) {
  return FindHidDevice(static_cast<std::uint16_t>(productId), static_cast<std::uint16_t>(vendorId),
                       static_cast<std::int16_t>(version), static_cast<std::uint16_t>(index));
}

std::int32_t IsHidDevicePresent(std::int32_t productId, std::int32_t vendorId, std::int32_t version,
                                std::int32_t index) {
  const HidDeviceHandle handle = OpenHidDevice(productId, vendorId, version, index);
  if (!handle) return 0;
  CloseDeviceHandle(handle);
  return 1;
}

std::int32_t GetFeatureReport(HidDeviceHandle handle, std::uint8_t* buffer, std::int32_t length) {
  if (!handle || !buffer || length <= 0) return 0;
  const HidPlatform p = CurrentPlatform();
  if (!p.GetFeature) return 0;
  return p.GetFeature(handle, buffer, static_cast<std::uint32_t>(length));
}

std::int32_t CloseDeviceHandle(HidDeviceHandle handle) {
  if (!handle) return 0;
  return CurrentPlatform().CloseDevice(handle);
}

const DeviceAccess HidDeviceAccess = {IsHidDevicePresent, OpenHidDevice, GetFeatureReport, CloseDeviceHandle};
