// The HID interfaces on Windows, through the bound hid.dll and setupapi.dll.
#include <vector>

#include "cli/hid_list.h"
#include "cli/reading.h"
#include "hid/hid_api_win.h"
#include "hid/hid_platform.h"

// Every present HID interface; its identifiers are read through a handle
// without access rights, which Windows gives also for keyboards and mice.
std::vector<HidInterfaceInfo> ListHidInterfaces() {
  std::vector<HidInterfaceInfo> list;
  if (!HidApi.HidD_GetHidGuid || !HidApi.SetupDiEnumDeviceInterfaces || !HidApi.SetupDiGetDeviceInterfaceDetailW ||
      !HidApi.HidD_GetAttributes) {
    return list;
  }
  GUID guid{};
  HidApi.HidD_GetHidGuid(&guid);
  const HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return list;
  SP_DEVICE_INTERFACE_DATA record{};
  record.cbSize = sizeof record;
  for (DWORD i = 0; i < MaxHidInterfaces && HidApi.SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &record); ++i) {
    DWORD required = 0;
    HidApi.SetupDiGetDeviceInterfaceDetailW(set, &record, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    std::vector<unsigned char> buffer(required);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!HidApi.SetupDiGetDeviceInterfaceDetailW(set, &record, detail, required, nullptr, nullptr)) continue;
    HidInterfaceInfo entry;
    entry.Path = Utf8FromUi(detail->DevicePath);
    const HANDLE handle = CreateFileW(detail->DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      HIDD_ATTRIBUTES attributes{};
      attributes.Size = sizeof attributes;
      if (HidApi.HidD_GetAttributes(handle, &attributes)) {
        entry.Identified = true;
        entry.Vendor = attributes.VendorID;
        entry.Product = attributes.ProductID;
      }
      CloseHandle(handle);
    }
    list.push_back(entry);
  }
  SetupDiDestroyDeviceInfoList(set);
  return list;
}
