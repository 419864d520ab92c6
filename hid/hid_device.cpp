#include "hid/hid_device.h"

#include <utility>

#include "hid/hid_platform.h"

namespace {

const HidPlatform* PlatformOverride = nullptr;

// The handle OpenHidDevice gave last and its path, for the reader's output.
HidDeviceHandle LastOpened = nullptr;
HidPath LastOpenedPath;

HidPlatform CurrentPlatform() { return PlatformOverride ? *PlatformOverride : NativeHidPlatform(); }

// The list is freed on every way out of the lookup.
struct InterfaceListOwner {
  const HidPlatform& Platform;
  HidInterfaceList* List;
  ~InterfaceListOwner() { Platform.FreeInterfaces(List); }
};

struct DeviceQuery {
  std::uint16_t ProductId;
  std::uint16_t VendorId;
  std::int16_t Version;
  std::uint16_t Index;
};

bool Matches(const HidAttributes& a, const DeviceQuery& q) {
  return a.ProductID == q.ProductId && a.VendorID == q.VendorId &&
         (q.Version == -1 || a.VersionNumber == static_cast<std::uint16_t>(q.Version));
}

// Steps through the present interfaces in order, handing each one's path
// and identity to visit until it answers true. A handle the platform opened
// on the way is closed after the visit unless visit took it (set it null).
template <typename Visit>
bool WalkInterfaces(const HidPlatform& p, Visit&& visit) {
  if (!p.ListInterfaces) return false;
  HidInterfaceList* const list = p.ListInterfaces();
  if (!list) return false;
  const InterfaceListOwner owner{p, list};
  // Holds the path of the interface last handled; gone when the walk returns.
  HidPath path;
  for (std::uint32_t i = 0; i < MaxHidInterfaces; ++i) {
    const int step = p.NextInterface(list, &path);
    if (step == HidInterfaceEnd) break;
    if (step == HidInterfaceUnnamed || step == HidInterfaceGone) continue;
    HidDeviceHandle opened = nullptr;
    HidAttributes attributes{};
    const int known = p.InterfaceAttributes(list, path.c_str(), &attributes, &opened);
    // Unplugged while it was being opened: as absent as if never listed.
    const bool done = known != HidInterfaceGone && visit(path, known == 1, attributes, opened);
    if (opened) p.CloseDevice(opened);
    if (done) return true;
  }
  return false;
}

// The index-th match that could be opened. Its handle comes back when the
// platform opened it on the way or keep asks for one; otherwise *handle
// stays null and nothing is left open. Only a match that can be opened is
// counted, so every platform counts the same devices.
bool FindMatch(const DeviceQuery& q, bool keep, HidDeviceHandle* handle, HidPath* matchedPath) {
  const HidPlatform p = CurrentPlatform();
  std::uint16_t matches = 0;
  return WalkInterfaces(
      p, [&](const HidPath& path, bool identified, const HidAttributes& attributes, HidDeviceHandle& opened) {
        bool matching = identified && Matches(attributes, q);
        if (matching && !opened) {
          // Known from the list alone: opened only when the caller keeps it.
          matching = keep && matches == q.Index ? (opened = p.OpenPath(path.c_str())) != nullptr
                                                : p.CanOpen(path.c_str()) != 0;
        }
        if (!matching) return false;
        if (matches != q.Index) {
          ++matches;
          return false;
        }
        *handle = opened;
        opened = nullptr;
        if (matchedPath) *matchedPath = path;
        return true;
      });
}

}  // namespace

const HidPlatform* SetHidPlatform(const HidPlatform* platform) {
  const HidPlatform* previous = PlatformOverride;
  PlatformOverride = platform;
  return previous;
}

HidDeviceHandle FindHidDevice(std::uint16_t productId, std::uint16_t vendorId, std::int16_t version,
                              std::uint16_t index, HidPath* path) {
  HidDeviceHandle handle = nullptr;
  FindMatch({productId, vendorId, version, index}, true, &handle, path);
  return handle;
}

HidDeviceHandle OpenHidDevice(std::int32_t productId, std::int32_t vendorId, std::int32_t version, std::int32_t index) {
  HidPath path;
  const HidDeviceHandle handle =
      FindHidDevice(static_cast<std::uint16_t>(productId), static_cast<std::uint16_t>(vendorId),
                    static_cast<std::int16_t>(version), static_cast<std::uint16_t>(index), &path);
  if (handle) {
    LastOpened = handle;
    LastOpenedPath = std::move(path);
  }
  return handle;
}

std::int32_t IsHidDevicePresent(std::int32_t productId, std::int32_t vendorId, std::int32_t version,
                                std::int32_t index) {
  HidDeviceHandle handle = nullptr;
  const DeviceQuery q = {static_cast<std::uint16_t>(productId), static_cast<std::uint16_t>(vendorId),
                         static_cast<std::int16_t>(version), static_cast<std::uint16_t>(index)};
  if (!FindMatch(q, false, &handle, nullptr)) return 0;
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
  if (handle == LastOpened) {
    LastOpened = nullptr;
    LastOpenedPath.clear();
  }
  return CurrentPlatform().CloseDevice(handle);
}

HidPath OpenedHidDevicePath(HidDeviceHandle handle) {
  return handle && handle == LastOpened ? LastOpenedPath : HidPath();
}

const DeviceAccess HidDeviceAccess = {IsHidDevicePresent, OpenHidDevice, GetFeatureReport, CloseDeviceHandle};

std::vector<HidInterfaceInfo> ListHidInterfaces() {
  std::vector<HidInterfaceInfo> found;
  WalkInterfaces(CurrentPlatform(),
                 [&](const HidPath& path, bool identified, const HidAttributes& attributes, HidDeviceHandle&) {
                   found.push_back({path, identified, attributes});
                   return false;
                 });
  return found;
}
