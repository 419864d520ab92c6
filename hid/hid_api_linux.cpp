// A small layer over hidapi in the shape of the Windows HID and device-setup
// calls: the set is hidapi's list of present HID interfaces, an interface's
// detail is its hidraw node path, and a device handle is a hid_device.
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "hid/hid_api.h"
#include "hid/hid_api_linux.h"

HidApiTable HidApi = {};

namespace {

int NodeAccessError(const char* path) { return access(path, R_OK | W_OK) == 0 ? 0 : errno; }

void Warn(const char* line) { std::fputs(line, stderr); }

const HidapiCalls SystemCalls = {hid_init,      hid_exit,  hid_enumerate,          hid_free_enumeration,
                                 hid_open_path, hid_close, hid_get_device_info,    hid_get_feature_report,
                                 NodeAccessError, Warn};

const HidapiCalls* Calls = &SystemCalls;

// Stands for hidapi having started.
char Started;

// The class GUID Windows gives HID interfaces, so the enumeration checks it as there.
constexpr HidGuid HidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

bool SameGuid(const HidGuid& a, const HidGuid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct InterfaceList {
  hid_device_info* Head;
};

// The record remembers its interface by number (one more than the member
// index, so a record never filled names none).
const hid_device_info* InterfaceAt(HidDeviceSet set, std::uintptr_t number) {
  if (!set || number == 0) return nullptr;
  const hid_device_info* node = static_cast<InterfaceList*>(set)->Head;
  for (std::uintptr_t i = 1; node && i < number; ++i) node = node->next;
  return node;
}

// Users without access to the barometer's hidraw node are told once per
// plug-in how to get it: the nodes warned about are remembered while the
// barometer stays enumerated there.
std::vector<std::string> BarometerNodes;
std::vector<std::string> WarnedNodes;

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

void NoteBarometerNodes(const hid_device_info* head) {
  BarometerNodes.clear();
  for (const hid_device_info* node = head; node; node = node->next) {
    if (node->path && node->vendor_id == BarometerVendorId && node->product_id == BarometerProductId) {
      BarometerNodes.emplace_back(node->path);
    }
  }
  std::erase_if(WarnedNodes, [](const std::string& n) { return !Contains(BarometerNodes, n); });
}

void NoteRefusedNode(const char* path) {
  const std::string node = path;
  if (!Contains(BarometerNodes, node) || Contains(WarnedNodes, node)) return;
  const int error = Calls->NodeAccessError(path);
  if (error != EACCES && error != EPERM) return;
  const std::string line = "usb-barometer: no permission to open the barometer at " + node +
                           "; install the udev rule " + UdevRulePath +
                           " (see README), then plug the barometer in again\n";
  Calls->Warn(line.c_str());
  WarnedNodes.push_back(node);
}

void GetHidGuid(HidGuid* guid) { *guid = HidInterfaceClass; }

int EnumDeviceInterfaces(HidDeviceSet set, const HidGuid* guid, std::uint32_t index, HidInterfaceRecord* record) {
  if (record->Size != sizeof(HidInterfaceRecord) || !SameGuid(*guid, HidInterfaceClass)) return 0;
  if (!InterfaceAt(set, std::uintptr_t{index} + 1)) return 0;
  record->InterfaceClassGuid = *guid;
  record->Flags = 1;  // active
  record->Reserved = std::uintptr_t{index} + 1;
  return 1;
}

int GetDeviceInterfaceDetail(HidDeviceSet set, HidInterfaceRecord* record, void* detail, std::uint32_t size,
                             std::uint32_t* required) {
  const hid_device_info* node = InterfaceAt(set, record->Reserved);
  if (!node || !node->path) return 0;
  const std::size_t length = std::strlen(node->path) + 1;
  const std::size_t needed = offsetof(HidInterfaceDetail, DevicePath) + length;
  if (required) *required = static_cast<std::uint32_t>(needed);
  if (!detail || size < needed) return 0;
  std::uint32_t declared = 0;
  std::memcpy(&declared, detail, sizeof declared);
  if (declared != sizeof(HidInterfaceDetail)) return 0;
  std::memcpy(static_cast<char*>(detail) + offsetof(HidInterfaceDetail, DevicePath), node->path, length);
  return 1;
}

int GetAttributes(HidDeviceHandle handle, HidAttributes* attributes) {
  const hid_device_info* info = Calls->GetDeviceInfo(static_cast<hid_device*>(handle));
  if (!info) return 0;
  attributes->VendorID = info->vendor_id;
  attributes->ProductID = info->product_id;
  attributes->VersionNumber = info->release_number;
  return 1;
}

// hidapi counts the report id byte in what it delivers, also for a device
// without numbered reports (hidraw puts the 0 back in front). Decoding reads
// bytes 0 to 6, the id and six data bytes, so a read counts only when at
// least 7 bytes came back; a shorter one would be decoded from the zeros the
// caller put there.
constexpr int MinimumFeatureBytes = 7;

int GetFeature(HidDeviceHandle handle, std::uint8_t* buffer, std::uint32_t length) {
  const int delivered = Calls->GetFeatureReport(static_cast<hid_device*>(handle), buffer, length);
  return delivered >= MinimumFeatureBytes ? 1 : 0;
}

}  // namespace

const HidapiCalls* SetHidapiCalls(const HidapiCalls* calls) {
  const HidapiCalls* previous = Calls == &SystemCalls ? nullptr : Calls;
  Calls = calls ? calls : &SystemCalls;
  return previous;
}

HidDeviceSet HidLayerCreateInterfaceSet(const HidGuid* guid) {
  auto* list = new (std::nothrow) InterfaceList{nullptr};
  if (!list) return nullptr;
  // Another class has no members here; hidapi gives null for no device as
  // well as for a failure, and both mean an empty set.
  if (SameGuid(*guid, HidInterfaceClass)) list->Head = Calls->Enumerate(0, 0);
  NoteBarometerNodes(list->Head);
  return list;
}

void HidLayerDestroyInterfaceSet(HidDeviceSet set) {
  auto* list = static_cast<InterfaceList*>(set);
  if (list->Head) Calls->FreeEnumeration(list->Head);
  delete list;
}

HidDeviceHandle HidLayerOpenPath(const char* path) {
  hid_device* device = Calls->OpenPath(path);
  if (!device) NoteRefusedNode(path);
  return device;
}

int HidLayerCloseDevice(HidDeviceHandle handle) {
  Calls->Close(static_cast<hid_device*>(handle));
  return 1;
}

int BindHidApi() {
  HidApi = {};
  if (Calls->Init() != 0) return 0;  // every slot stays null
  HidApi.HidModule = &Started;
  HidApi.SetupModule = &Started;
  HidApi.HidD_GetHidGuid = GetHidGuid;
  HidApi.HidD_GetAttributes = GetAttributes;
  HidApi.HidD_GetFeature = GetFeature;
  HidApi.SetupDiEnumDeviceInterfaces = EnumDeviceInterfaces;
  HidApi.SetupDiGetDeviceInterfaceDetailW = GetDeviceInterfaceDetail;
  return 0;
}

int UnbindHidApi() {
  // One library behind both handles: it is released once.
  if (HidApi.HidModule) Calls->Exit();
  return 0;
}
