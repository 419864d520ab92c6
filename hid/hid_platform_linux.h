#pragma once
// Device access on Linux, straight over hidapi (hidraw backend): an
// enumeration gives every interface's path and identity, and only the device
// the caller keeps is ever opened. The enumeration is made again only when
// udev announces a hidraw node coming or going, or on every lookup where
// there is no udev to listen to.
#include <hidapi.h>

#include <cstddef>

#include "hid/hidraw_watch_linux.h"

// Everything the platform asks of hidapi and of the system, so tests can run
// it without devices.
struct HidapiCalls {
  int (*Init)();
  int (*Exit)();
  hid_device_info* (*Enumerate)(unsigned short vendorId, unsigned short productId);
  void (*FreeEnumeration)(hid_device_info* list);
  hid_device* (*OpenPath)(const char* path);
  void (*Close)(hid_device* device);
  int (*GetFeatureReport)(hid_device* device, unsigned char* data, std::size_t length);
  // 0 when the node can be opened for reading and writing, else the errno that says why not.
  int (*NodeAccessError)(const char* path);
  // Writes one line for the user (with its newline) to standard error.
  void (*Warn)(const char* line);
  // udev's announcements of hidraw nodes (hid/hidraw_watch_linux.h); a null
  // WatchHidraw, or one that gives null, means enumerating on every lookup.
  HidrawWatch* (*WatchHidraw)();
  int (*HidrawNews)(HidrawWatch* watch);
  void (*StopWatching)(HidrawWatch* watch);
};

// Puts other calls under the platform (null: hidapi's own) and gives back
// the ones used until now.
const HidapiCalls* SetHidapiCalls(const HidapiCalls* calls);

// True between a successful BindHidApi and UnbindHidApi.
bool HidapiStarted();

// The udev rule that grants the logged-in user access to the barometer; the
// package puts it in /usr/lib/udev/rules.d, a local install in /etc/udev/rules.d.
inline constexpr char UdevRuleName[] = "70-usb-barometer.rules";
