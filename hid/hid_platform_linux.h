#pragma once
// Device access on Linux, straight over hidapi (hidraw backend): an
// enumeration gives every interface's path and identity, and only the device
// the caller keeps is ever opened. The enumeration is made again only when
// udev announces a hidraw node coming or going, or on every lookup where
// there is no udev to listen to.
#include <hidapi.h>

#include <cstddef>
#include <string>
#include <vector>

// A device node as udev has left it so far.
struct HidNodeState {
  bool UdevManaged = false;                 // a character device, with udev running
  bool UdevDone = false;                    // udev has been through its rules for it
  double SecondsSinceUdevDone = -1;         // -1: not known (udev records no time for a device without properties)
  bool Tagged = false;                      // its rules gave it the uaccess tag
  unsigned Owner = 0, Group = 0, Mode = 0;  // Mode: the permission bits
};

// udev's announcements of hidraw nodes coming and going, looked at without
// waiting, so a lookup can tell whether the last enumeration still holds.
struct HidrawWatch;
// What came since the last look.
inline constexpr int HidrawQuiet = 0;     // nothing: the last enumeration still holds
inline constexpr int HidrawChanged = 1;   // a node came, went or changed
inline constexpr int HidrawOverflow = 2;  // announcements were lost: anything may have changed
inline constexpr int HidrawBroken = 3;    // the watch is of no more use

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
  // The same for an open of the node, closed at once: after a failed open,
  // to tell a device that has just gone (ENOENT, ENODEV, ENXIO) from a refusal.
  int (*NodeOpenError)(const char* path);
  HidNodeState (*DescribeNode)(const char* path);
  // The folder that holds the udev rule, "" when none does.
  std::string (*UdevRuleFolder)();
  // Seconds on a clock that never goes back.
  double (*Seconds)();
  // udev's announcements of hidraw nodes (hid/udev_linux.h); a null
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

// Why a device node the lookup matched refuses this user.
enum class AccessRefusal {
  None,            // it opens, or what fails is not a permission
  UdevAtWork,      // refused so far, but udev may still be giving access
  NoRule,          // the udev rule is not installed
  RuleNotApplied,  // installed, but it did not tag this node
  OtherUsers,      // the rule tagged the node, and its access went to others
};

struct NodeAccess {
  AccessRefusal Refusal = AccessRefusal::None;
  std::string Node;
  std::string RuleFolder;  // where the rule is, "" when not installed or not looked for
  unsigned Owner = 0, Group = 0, Mode = 0;
};

// udev gives a new node its access a fraction of a second after it appears
// (up to half a second measured); until udev is done with it and this long
// after the first refusal, a refused node is only retried. Without udev
// there is nothing to wait for.
inline constexpr double UdevGraceSeconds = 3.0;
// uaccess sets its ACL in a RUN step, just after udev has recorded the device.
inline constexpr double UdevSettleSeconds = 1.0;

// The first matched node (in enumeration order) that refuses this user, as
// the latest lookups found it; Refusal None when there is none.
NodeAccess RefusedNodeNow();
// Called once per plug-in when a matched node refuses this user and udev is
// no longer at work on it; null: nobody is told.
void SetNodeRefusedHandler(void (*handler)(const NodeAccess& access));

// The system's answer for NodeAccessError: 0 when this user may open the
// node for reading and writing, else the errno access() gives. The node's
// folder is opened once and kept, so a check looks up only the node's own
// name. Each enumeration rechecks it: a folder whose name now leads to
// another (a new /dev) is let go and found again, the same one stays open,
// so the program's descriptors stay as many. ForgetNodeFolder lets it go.
int SystemNodeAccessError(const char* path);
void RecheckNodeFolder();
void ForgetNodeFolder();
