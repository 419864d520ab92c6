// The device lookup's platform operations on Windows: the bound hid.dll and
// setupapi.dll entry points, plus the imported set functions and the kernel's
// file calls.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "hid/hid_api_win.h"
#include "hid/hid_platform.h"
#include "hid/hid_setupapi_walk_win.h"

namespace {

static_assert(sizeof(HidGuid) == sizeof(GUID));

GUID ToGuid(const HidGuid& g) {
  GUID out;
  std::memcpy(&out, &g, sizeof out);
  return out;
}

HidGuid FromGuid(const GUID& g) {
  HidGuid out;
  std::memcpy(&out, &g, sizeof out);
  return out;
}

SP_DEVICE_INTERFACE_DATA ToInterfaceData(const HidInterfaceRecord& r) {
  SP_DEVICE_INTERFACE_DATA d{};
  d.cbSize = r.Size;
  d.InterfaceClassGuid = ToGuid(r.InterfaceClassGuid);
  d.Flags = r.Flags;
  d.Reserved = r.Reserved;
  return d;
}

void FromInterfaceData(const SP_DEVICE_INTERFACE_DATA& d, HidInterfaceRecord& r) {
  r.Size = d.cbSize;
  r.InterfaceClassGuid = FromGuid(d.InterfaceClassGuid);
  r.Flags = d.Flags;
  r.Reserved = d.Reserved;
}

void GetInterfaceClass(HidGuid* guid) {
  GUID g{};
  HidApi.HidD_GetHidGuid(&g);
  *guid = FromGuid(g);
}

int EnumInterface(HidDeviceSet set, const HidGuid* guid, std::uint32_t index, HidInterfaceRecord* record) {
  GUID g = ToGuid(*guid);
  SP_DEVICE_INTERFACE_DATA d = ToInterfaceData(*record);
  const BOOL ok = HidApi.SetupDiEnumDeviceInterfaces(set, nullptr, &g, index, &d);
  FromInterfaceData(d, *record);
  return ok ? 1 : 0;
}

int GetInterfaceDetail(HidDeviceSet set, HidInterfaceRecord* record, void* detail, std::uint32_t size,
                       std::uint32_t* required) {
  SP_DEVICE_INTERFACE_DATA d = ToInterfaceData(*record);
  DWORD needed = *required;
  const BOOL ok = HidApi.SetupDiGetDeviceInterfaceDetailW(
      set, &d, static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(detail), size, &needed, nullptr);
  *required = needed;
  return ok ? 1 : 0;
}

int GetAttributes(HidDeviceHandle handle, HidAttributesRecord* attributes) {
  HIDD_ATTRIBUTES a{};
  a.Size = attributes->Size;
  const BOOLEAN ok = HidApi.HidD_GetAttributes(handle, &a);
  attributes->Size = a.Size;
  attributes->VendorID = a.VendorID;
  attributes->ProductID = a.ProductID;
  attributes->VersionNumber = a.VersionNumber;
  return ok ? 1 : 0;
}

// The library's own answer, passed on as it is: the poll takes only 1.
int GetFeature(HidDeviceHandle handle, std::uint8_t* buffer, std::uint32_t length) {
  return HidApi.HidD_GetFeature(handle, buffer, length);
}

HidDeviceSet CreateInterfaceSet(const HidGuid* guid) {
  const GUID g = ToGuid(*guid);
  const HDEVINFO set = SetupDiGetClassDevsW(&g, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  return set == INVALID_HANDLE_VALUE ? nullptr : set;
}

void DestroyInterfaceSet(HidDeviceSet set) { SetupDiDestroyDeviceInfoList(set); }

// "A device which does not exist was specified": not in MinGW's headers.
constexpr DWORD NoSuchDevice = 433;

// What CreateFile fails with for a device unplugged since it was listed.
bool DeviceGone(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case NoSuchDevice:
    case ERROR_DEV_NOT_EXIST: return true;
    default: return false;
  }
}

// Why the last read-write open failed, 0 after one that worked.
DWORD LastOpenError = 0;

HANDLE OpenWith(const wchar_t* path, DWORD access, bool* gone) {
  if (gone) *gone = false;
  // No path (its detail could not be read) names nothing that could have gone.
  if (!path[0]) return nullptr;
  SECURITY_ATTRIBUTES security{};
  security.nLength = sizeof security;
  security.lpSecurityDescriptor = nullptr;
  security.bInheritHandle = TRUE;
  // Shared read and write, so a presence test also succeeds while the
  // program holds the barometer open itself.
  const HANDLE handle =
      CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &security, OPEN_EXISTING, 0, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return handle;
  const DWORD error = GetLastError();
  if (gone) *gone = DeviceGone(error);
  SetLastError(error);
  return nullptr;
}

HidDeviceHandle OpenPath(const wchar_t* path, bool* gone) {
  const HANDLE handle = OpenWith(path, GENERIC_READ | GENERIC_WRITE, gone);
  LastOpenError = handle ? 0 : GetLastError();
  return handle;
}

// No access rights: enough for the attributes, and granted whoever holds it.
HidDeviceHandle OpenQuery(const wchar_t* path, bool* gone) { return OpenWith(path, 0, gone); }

int CloseDevice(HidDeviceHandle handle) { return CloseHandle(handle) ? 1 : 0; }

void* AllocateZeroed(std::size_t bytes) { return std::calloc(1, bytes); }

void Release(void* block) { std::free(block); }

}  // namespace

SetupApiCalls NativeSetupApiCalls() {
  SetupApiCalls p{};
  p.GetInterfaceClass = HidApi.HidD_GetHidGuid ? GetInterfaceClass : nullptr;
  p.EnumInterface = HidApi.SetupDiEnumDeviceInterfaces ? EnumInterface : nullptr;
  p.GetInterfaceDetail = HidApi.SetupDiGetDeviceInterfaceDetailW ? GetInterfaceDetail : nullptr;
  p.GetAttributes = HidApi.HidD_GetAttributes ? GetAttributes : nullptr;
  p.GetFeature = HidApi.HidD_GetFeature ? GetFeature : nullptr;
  p.CreateInterfaceSet = CreateInterfaceSet;
  p.DestroyInterfaceSet = DestroyInterfaceSet;
  p.OpenPath = OpenPath;
  p.OpenQuery = OpenQuery;
  p.CloseDevice = CloseDevice;
  p.AllocateZeroed = AllocateZeroed;
  p.Release = Release;
  p.InterfaceRecordSize = sizeof(SP_DEVICE_INTERFACE_DATA);
  p.DetailFixedSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  p.DetailPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
  p.AttributesSize = sizeof(HIDD_ATTRIBUTES);
  return p;
}

HidPlatform NativeHidPlatform() {
  // Rebuilt on every use from the bound slots, which change only at binding.
  static SetupApiCalls calls;
  calls = NativeSetupApiCalls();
  return SetupApiPlatform(&calls);
}

unsigned long LastHidOpenError() { return LastOpenError; }
