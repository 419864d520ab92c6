#include "hid/hid_platform_linux.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "hid/hid_api.h"
#include "hid/hid_platform.h"

struct HidInterfaceList {
  hid_device_info* Head;  // null: hidapi found nothing; the layer keeps it
  hid_device_info* At;    // the interface last stepped to
  bool Started;           // At is valid (null then means past the end)
};

namespace {

int NodeAccessError(const char* path) { return access(path, R_OK | W_OK) == 0 ? 0 : errno; }

void Warn(const char* line) { std::fputs(line, stderr); }

const HidapiCalls SystemCalls = {hid_init,        hid_exit,   hid_enumerate,          hid_free_enumeration, hid_open_path,
                                 hid_close,       hid_get_feature_report, NodeAccessError, Warn,
                                 WatchHidrawNodes, HidrawNews, StopWatchingHidraw};

const HidapiCalls* Calls = &SystemCalls;
bool Started = false;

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

// Whether the node may be opened, with the one-line word to the user when
// the barometer's node refuses this user.
bool Accessible(const char* path) {
  const int error = Calls->NodeAccessError(path);
  if (error == 0) return true;
  if (error != EACCES && error != EPERM) return false;  // gone, or not a node at all
  const std::string node = path;
  if (Contains(BarometerNodes, node) && !Contains(WarnedNodes, node)) {
    const std::string line = "usb-barometer: no permission to open the barometer at " + node +
                             "; the udev rule " + UdevRuleName +
                             " (in /usr/lib/udev/rules.d or /etc/udev/rules.d, see README) gives the logged-in"
                             " user access: install it, then plug the barometer in again\n";
    Calls->Warn(line.c_str());
    WarnedNodes.push_back(node);
  }
  return false;
}

// The last enumeration, kept for the lookups after it while udev announces
// no hidraw node coming or going: with the barometer open and nothing
// plugged, a poll is then one look at the watch, one permission check and
// the feature read, whatever else is plugged in.
hid_device_info* Known = nullptr;
bool KnownCurrent = false;  // nothing announced since Known was made
HidrawWatch* Watch = nullptr;

void ForgetKnown() {
  if (Known) Calls->FreeEnumeration(Known);
  Known = nullptr;
  KnownCurrent = false;
}

void StopWatch() {
  if (Watch && Calls->StopWatching) Calls->StopWatching(Watch);
  Watch = nullptr;
}

// Whether Known still tells what is plugged in. Without a watch it never
// does: then every lookup enumerates, and a watch is tried again each time,
// so one that could not be had at first (udevd started later) is taken up.
bool KnownStillHolds() {
  if (Watch) {
    switch (Calls->HidrawNews(Watch)) {
      case HidrawQuiet:
        return KnownCurrent;
      case HidrawChanged:
      case HidrawOverflow:  // lost announcements: enumerate once and go on
        KnownCurrent = false;
        return false;
      default:  // a socket error: a new watch, or enumerating until one can be had
        StopWatch();
    }
  }
  // Made before the enumeration that follows, so nothing between is missed.
  if (Calls->WatchHidraw) Watch = Calls->WatchHidraw();
  KnownCurrent = false;
  return false;
}

HidInterfaceList* ListInterfaces() {
  if (!Started) return nullptr;
  auto* list = new (std::nothrow) HidInterfaceList{nullptr, nullptr, false};
  if (!list) return nullptr;
  if (!KnownStillHolds()) {
    ForgetKnown();
    // hidapi gives null for no device as well as for a failure; both mean none.
    Known = Calls->Enumerate(0, 0);
    KnownCurrent = Watch != nullptr;
    NoteBarometerNodes(Known);
  }
  list->Head = Known;
  return list;
}

void FreeInterfaces(HidInterfaceList* list) { delete list; }

int NextInterface(HidInterfaceList* list, HidPath* path) {
  list->At = list->Started ? (list->At ? list->At->next : nullptr) : list->Head;
  list->Started = true;
  if (!list->At) return HidInterfaceEnd;
  if (!list->At->path) return HidInterfaceUnnamed;
  *path = list->At->path;
  return HidInterfaceNamed;
}

// The enumeration already holds the identity: nothing is opened for it.
int InterfaceAttributes(HidInterfaceList* list, const char*, HidAttributes* attributes, HidDeviceHandle*) {
  if (!list->At) return 0;
  *attributes = {list->At->vendor_id, list->At->product_id, list->At->release_number};
  return 1;
}

HidDeviceHandle OpenPath(const char* path) {
  hid_device* device = Calls->OpenPath(path);
  if (!device) Accessible(path);  // says why, when it is the permission
  return device;
}

int CanOpen(const char* path) { return Accessible(path) ? 1 : 0; }

int CloseDevice(HidDeviceHandle handle) {
  Calls->Close(static_cast<hid_device*>(handle));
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
  // What the old calls made goes back to them.
  ForgetKnown();
  StopWatch();
  const HidapiCalls* previous = Calls == &SystemCalls ? nullptr : Calls;
  Calls = calls ? calls : &SystemCalls;
  return previous;
}

bool HidapiStarted() { return Started; }

HidPlatform NativeHidPlatform() {
  return {ListInterfaces, FreeInterfaces, NextInterface, InterfaceAttributes, OpenPath, CanOpen, CloseDevice,
          GetFeature};
}

int BindHidApi() {
  Started = Calls->Init() == 0;
  return 0;
}

int UnbindHidApi() {
  ForgetKnown();
  StopWatch();
  if (Started) Calls->Exit();
  Started = false;
  return 0;
}
