#include "hid/hid_platform_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "hid/hid_api.h"
#include "hid/hid_platform.h"
#include "hid/udev_linux.h"

struct HidInterfaceList {
  hid_device_info* Head;  // null: hidapi found nothing; the layer keeps it
  hid_device_info* At;    // the interface last stepped to
  bool Started;           // At is valid (null then means past the end)
};

namespace {

int NodeOpenError(const char* path) {
  const int fd = open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

std::string SystemRuleFolder() { return FindUdevRule(UdevRuleFolders()); }

double MonotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

const HidapiCalls SystemCalls = {hid_init,
                                 hid_exit,
                                 hid_enumerate,
                                 hid_free_enumeration,
                                 hid_open_path,
                                 hid_close,
                                 hid_get_feature_report,
                                 SystemNodeAccessError,
                                 NodeOpenError,
                                 DescribeNodeWithUdev,
                                 SystemRuleFolder,
                                 MonotonicSeconds,
                                 WatchHidrawNodes,
                                 HidrawNews,
                                 StopWatchingHidraw};

const HidapiCalls* Calls = &SystemCalls;
bool Started = false;

// A node the lookup matched and that refused this user: since when, why,
// and whether the front end has been told. Kept while the node stays
// enumerated, so each plug-in is told once.
struct RefusedNode {
  double Since;
  NodeAccess Access;
  bool Told;
};
std::vector<std::string> EnumeratedNodes;  // in enumeration order
std::vector<RefusedNode> RefusedNodes;
// Listed nodes found gone when they were opened (unplugged at that moment,
// before udev announced it or before sysfs let go of them). The lists pass
// over them, so the barometer counts as absent rather than as refusing.
std::vector<std::string> VanishedNodes;
void (*RefusedHandler)(const NodeAccess&) = nullptr;

RefusedNode* FindRefused(const std::string& node) {
  for (RefusedNode& r : RefusedNodes) {
    if (r.Access.Node == node) return &r;
  }
  return nullptr;
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// What an open or access check fails with once the node or its device has gone.
bool NodeGone(int error) { return error == ENOENT || error == ENODEV || error == ENXIO; }

void NoteEnumeratedNodes(const hid_device_info* head) {
  EnumeratedNodes.clear();
  for (const hid_device_info* node = head; node; node = node->next) {
    if (node->path) EnumeratedNodes.emplace_back(node->path);
  }
  std::erase_if(RefusedNodes, [](const RefusedNode& r) { return !Contains(EnumeratedNodes, r.Access.Node); });
  // One listed again counts again once it opens again (plugged back in); an
  // open, since a node whose device has gone may still pass an access check.
  std::erase_if(VanishedNodes, [](const std::string& node) {
    return !Contains(EnumeratedNodes, node) || !NodeGone(Calls->NodeOpenError(node.c_str()));
  });
}

void NoteVanished(const std::string& node) {
  if (!Contains(VanishedNodes, node)) VanishedNodes.push_back(node);
  // Its next plug-in is a new one, told afresh.
  std::erase_if(RefusedNodes, [&](const RefusedNode& r) { return r.Access.Node == node; });
}

// Why the node refuses, given how long it has been refusing.
NodeAccess ExplainRefusal(const std::string& node, double refusedFor) {
  const HidNodeState state = Calls->DescribeNode(node.c_str());
  NodeAccess access;
  access.Node = node;
  access.Owner = state.Owner;
  access.Group = state.Group;
  access.Mode = state.Mode;
  // Bounded by our own clock whatever udev's database says.
  const bool justDone = state.SecondsSinceUdevDone >= 0 && state.SecondsSinceUdevDone < UdevSettleSeconds;
  const bool udevAtWork = state.UdevManaged && refusedFor < UdevGraceSeconds && (!state.UdevDone || justDone);
  if (udevAtWork) {
    access.Refusal = AccessRefusal::UdevAtWork;
    return access;
  }
  access.RuleFolder = Calls->UdevRuleFolder();
  access.Refusal = access.RuleFolder.empty() ? AccessRefusal::NoRule
                   : state.Tagged            ? AccessRefusal::OtherUsers
                                             : AccessRefusal::RuleNotApplied;
  return access;
}

// Whether the node may be opened. Only nodes the lookup matched come here,
// so one that refuses this user is the caller's device: it is explained,
// and the front end told once udev has had its time.
bool Accessible(const char* path) {
  const int error = Calls->NodeAccessError(path);
  const std::string node = path;
  RefusedNode* refused = FindRefused(node);
  if (error == 0) {
    if (refused) refused->Access.Refusal = AccessRefusal::None;
    return true;
  }
  if (NodeGone(error)) {
    NoteVanished(node);
    return false;
  }
  // Any other failure is not a permission: nothing to explain.
  if (error != EACCES && error != EPERM) return false;
  const double now = Calls->Seconds();
  if (!refused) {
    RefusedNodes.push_back({now, {}, false});
    refused = &RefusedNodes.back();
  }
  refused->Access = ExplainRefusal(node, now - refused->Since);
  if (refused->Access.Refusal != AccessRefusal::UdevAtWork && !refused->Told) {
    refused->Told = true;
    if (RefusedHandler) RefusedHandler(refused->Access);
  }
  return false;
}

// The last enumeration, kept for the lookups after it while udev announces
// no hidraw node coming or going: with the barometer open and nothing
// plugged, a poll is then one look at the watch, one permission check and
// the feature read, whatever else is plugged in.
// Known is enumerated whenever a watch has just been made, so with a watch
// it holds until the watch has news.
hid_device_info* Known = nullptr;
HidrawWatch* Watch = nullptr;

void ForgetKnown() {
  if (Known) Calls->FreeEnumeration(Known);
  Known = nullptr;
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
      case HidrawQuiet: return true;
      case HidrawChanged:
      case HidrawOverflow:  // lost announcements: enumerate once and go on
        return false;
      default:  // a socket error: a new watch, or enumerating until one can be had
        StopWatch();
    }
  }
  // Made before the enumeration that follows, so nothing between is missed.
  if (Calls->WatchHidraw) Watch = Calls->WatchHidraw();
  return false;
}

// A lookup walks one list at a time: that one is kept for the next lookup
// instead of being allocated anew every poll.
HidInterfaceList SpareList{nullptr, nullptr, false};
bool SpareListTaken = false;

HidInterfaceList* ListInterfaces() {
  if (!Started) return nullptr;
  HidInterfaceList* list = &SpareList;
  if (SpareListTaken) {
    list = new (std::nothrow) HidInterfaceList{nullptr, nullptr, false};
    if (!list) return nullptr;
  } else {
    SpareList = {nullptr, nullptr, false};
    SpareListTaken = true;
  }
  if (!KnownStillHolds()) {
    ForgetKnown();
    RecheckNodeFolder();
    // hidapi gives null for no device as well as for a failure; both mean none.
    Known = Calls->Enumerate(0, 0);
    NoteEnumeratedNodes(Known);
  }
  list->Head = Known;
  return list;
}

void FreeInterfaces(HidInterfaceList* list) {
  if (list == &SpareList) {
    SpareListTaken = false;
  } else {
    delete list;
  }
}

int NextInterface(HidInterfaceList* list, HidPath* path) {
  list->At = list->Started ? (list->At ? list->At->next : nullptr) : list->Head;
  list->Started = true;
  if (!list->At) return HidInterfaceEnd;
  if (!list->At->path) return HidInterfaceUnnamed;
  if (!VanishedNodes.empty() && Contains(VanishedNodes, list->At->path)) return HidInterfaceGone;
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
  if (device) return device;
  // hidapi keeps the reason to itself: a second try tells a device that has
  // just gone, and the permission check says why when it is refused.
  if (NodeGone(Calls->NodeOpenError(path))) {
    NoteVanished(path);
  } else {
    Accessible(path);
  }
  return nullptr;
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

// The folder of the nodes last checked, open for lookups of names in it.
std::string NodeFolder;
int NodeFolderFd = -1;

}  // namespace

void ForgetNodeFolder() {
  if (NodeFolderFd >= 0) close(NodeFolderFd);
  NodeFolderFd = -1;
  NodeFolder.clear();
}

void RecheckNodeFolder() {
  if (NodeFolderFd < 0) return;
  struct stat kept {}, named {};
  if (fstat(NodeFolderFd, &kept) != 0 || stat(NodeFolder.c_str(), &named) != 0 || kept.st_dev != named.st_dev ||
      kept.st_ino != named.st_ino) {
    ForgetNodeFolder();
  }
}

int SystemNodeAccessError(const char* path) {
  // access() walks the whole path and makes a copy of the process's
  // credentials for the real ids, once a second for the same node. The
  // effective ids are the real ones here (nothing is set-id), and only the
  // last part of the path is looked up: the answer is the same, at a
  // fraction of the work.
  const char* slash = std::strrchr(path, '/');
  if (!slash || slash[1] == '\0') return access(path, R_OK | W_OK) == 0 ? 0 : errno;
  const std::string_view folder(path, static_cast<std::size_t>(slash - path) + 1);
  if (NodeFolderFd < 0 || folder != NodeFolder) {
    ForgetNodeFolder();
    NodeFolderFd = open(std::string(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (NodeFolderFd < 0) return access(path, R_OK | W_OK) == 0 ? 0 : errno;
    NodeFolder = folder;
  }
  return faccessat(NodeFolderFd, slash + 1, R_OK | W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

NodeAccess RefusedNodeNow() {
  for (const std::string& node : EnumeratedNodes) {
    const RefusedNode* refused = FindRefused(node);
    if (refused && refused->Access.Refusal != AccessRefusal::None) return refused->Access;
  }
  return {};
}

void SetNodeRefusedHandler(void (*handler)(const NodeAccess& access)) { RefusedHandler = handler; }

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
  return {ListInterfaces, FreeInterfaces, NextInterface, InterfaceAttributes,
          OpenPath,       CanOpen,        CloseDevice,   GetFeature};
}

int BindHidApi() {
  // A new start tells of a refused node afresh. (The refusals stay until
  // then: the reader explains one after it has let the platform go.)
  EnumeratedNodes.clear();
  RefusedNodes.clear();
  VanishedNodes.clear();
  Started = Calls->Init() == 0;
  return 0;
}

int UnbindHidApi() {
  ForgetKnown();
  ForgetNodeFolder();
  StopWatch();
  ReleaseUdev();
  if (Started) Calls->Exit();
  Started = false;
  return 0;
}
