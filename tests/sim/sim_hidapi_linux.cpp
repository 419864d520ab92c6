// Takes the place of libhidapi-hidraw under LD_PRELOAD for the end-to-end
// tests: the devices are the files of the simulated-device folder named by
// BAROMETER_SIM_DIR (tests/sim/README.md).
//
// As the kernel does: each device is reached through a hidraw node, here a
// link "nodes/hidrawN" in the folder, numbered from 0 with the lowest free
// number. A device file replaced by a new one is a replug: the old node
// goes, reads on its open handles fail for good (ENODEV), and while a handle
// still holds it, its number stays taken, so the new device comes under the
// next one. udev is kept out: the program gets no watch on hidraw nodes and
// enumerates on every lookup, as where no udevd runs.
//
// Two more settings, for the tests only:
// - BAROMETER_SIM_TRACE names a file that gets one line per call,
//   "<function> <device file name or node>" ("-" when no device is
//   involved), and " ENODEV" after a read on a pulled-out device;
// - BAROMETER_SIM_STOP_AT_READS, a comma-separated list of numbers: the
//   process stops itself (SIGSTOP) at the start of those feature reads,
//   counted from 1, so a test can look at the screen at that moment.
#include <errno.h>
#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim/sim_device.h"

// One plug-in of a device: its file as it was written. A replaced file is
// another one even where the file system hands out the same inode again.
struct Plugging {
  dev_t Device = 0;
  ino_t Inode = 0;
  long long WrittenNs = 0;
  bool operator==(const Plugging&) const = default;
};

struct hid_device_ {
  std::string File;
  Plugging Plug;
  hid_device_info Info{};
};

namespace {

int FeatureReads = 0;

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

void Trace(const char* function, const std::string& file) {
  const char* trace = std::getenv("BAROMETER_SIM_TRACE");
  if (!trace || !*trace) return;
  const int fd = ::open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string line = std::string(function) + ' ' + (file.empty() ? "-" : FileName(file)) + '\n';
  // One write per line, so a reader never sees half of one.
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

bool StopsAtRead(int read) {
  const char* list = std::getenv("BAROMETER_SIM_STOP_AT_READS");
  if (!list) return false;
  std::istringstream numbers(list);
  for (std::string number; std::getline(numbers, number, ',');) {
    if (std::atoi(number.c_str()) == read) return true;
  }
  return false;
}

std::optional<Plugging> PluggingOf(const std::string& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return std::nullopt;
  return Plugging{status.st_dev, status.st_ino,
                  static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec};
}

struct PresentDevice {
  SimDevice Device;
  Plugging Plug;
};

struct Node {
  int Number;
  Plugging Plug;
  bool Gone = false;  // its device was pulled out; kept while handles hold it
  int Handles = 0;
};
std::vector<Node> Nodes;

std::string NodePath(int number) { return SimFolder() + "/nodes/hidraw" + std::to_string(number); }

int LowestFreeNumber() {
  for (int number = 0;; ++number) {
    if (std::none_of(Nodes.begin(), Nodes.end(), [&](const Node& node) { return node.Number == number; }))
      return number;
  }
}

// The devices of the folder now, each with its node: new devices get the
// lowest free number and a link; pulled-out ones lose the link, and their
// number once no handle holds them.
std::vector<PresentDevice> Refresh() {
  std::vector<PresentDevice> present;
  for (SimDevice& device : LoadSimDevices(SimFolder())) {
    if (const std::optional<Plugging> plug = PluggingOf(device.File)) present.push_back({device, *plug});
  }
  std::error_code ignored;
  std::filesystem::create_directories(SimFolder() + "/nodes", ignored);
  for (Node& node : Nodes) {
    bool here = false;
    for (const PresentDevice& p : present) here = here || p.Plug == node.Plug;
    if (!here && !node.Gone) {
      node.Gone = true;
      ::unlink(NodePath(node.Number).c_str());
    }
  }
  std::erase_if(Nodes, [](const Node& node) { return node.Gone && node.Handles == 0; });
  for (const PresentDevice& p : present) {
    bool known = false;
    for (const Node& node : Nodes) known = known || node.Plug == p.Plug;
    if (known) continue;
    const int number = LowestFreeNumber();
    // Made under a name of this process's own and renamed into place, so a
    // node that other programs watching the same folder also link is never
    // missing for a moment.
    const std::string made = NodePath(number) + ".new-" + std::to_string(::getpid());
    ::unlink(made.c_str());
    if (::symlink(p.Device.File.c_str(), made.c_str()) == 0 && ::rename(made.c_str(), NodePath(number).c_str()) == 0) {
      Nodes.push_back({number, p.Plug});
    } else {
      ::unlink(made.c_str());
    }
  }
  return present;
}

Node* NodeOf(const Plugging& plug) {
  for (Node& node : Nodes) {
    if (node.Plug == plug) return &node;
  }
  return nullptr;
}

// The device behind a handle, or nothing once it was pulled out: a later
// device in the same file is another one.
std::optional<SimDevice> CurrentDevice(const hid_device_& dev) {
  for (PresentDevice& p : Refresh()) {
    if (p.Plug == dev.Plug) return p.Device;
  }
  return std::nullopt;
}

wchar_t* EmptyWide() {
  auto* text = static_cast<wchar_t*>(std::calloc(1, sizeof(wchar_t)));
  return text;
}

void FillInfo(hid_device_info& info, const SimDevice& device, const std::string& path) {
  info.path = strdup(path.c_str());
  info.vendor_id = device.Vendor;
  info.product_id = device.Product;
  info.serial_number = EmptyWide();
  info.release_number = device.Version;
  info.manufacturer_string = EmptyWide();
  info.product_string = EmptyWide();
  info.interface_number = 0;
  info.next = nullptr;
  info.bus_type = HID_API_BUS_USB;
}

void FreeInfo(hid_device_info& info) {
  std::free(info.path);
  std::free(info.serial_number);
  std::free(info.manufacturer_string);
  std::free(info.product_string);
}

int CopyString(wchar_t* string, std::size_t maxlen) {
  if (!string || maxlen == 0) return -1;
  string[0] = L'\0';
  return 0;
}

}  // namespace

extern "C" {

int hid_init(void) {
  Trace("hid_init", "");
  return 0;
}

int hid_exit(void) {
  Trace("hid_exit", "");
  return 0;
}

hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
  Trace("hid_enumerate", "");
  hid_device_info* first = nullptr;
  hid_device_info** next = &first;
  for (const PresentDevice& p : Refresh()) {
    const SimDevice& device = p.Device;
    const Node* node = NodeOf(p.Plug);
    if (!node) continue;
    if (vendor_id != 0 && device.Vendor != vendor_id) continue;
    if (product_id != 0 && device.Product != product_id) continue;
    auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    FillInfo(*info, device, NodePath(node->Number));
    *next = info;
    next = &info->next;
  }
  return first;
}

void hid_free_enumeration(hid_device_info* devs) {
  while (devs) {
    hid_device_info* next = devs->next;
    FreeInfo(*devs);
    std::free(devs);
    devs = next;
  }
}

hid_device* hid_open_path(const char* path) {
  Trace("hid_open_path", path ? path : "");
  if (!path) return nullptr;
  for (const PresentDevice& p : Refresh()) {
    Node* node = NodeOf(p.Plug);
    if (!node || NodePath(node->Number) != path) continue;
    // hidraw has no exclusive hold: there it is an open that fails.
    if (p.Device.OpenFails || p.Device.HeldExclusively) return nullptr;
    auto* dev = new hid_device_;
    dev->File = p.Device.File;
    dev->Plug = p.Plug;
    FillInfo(dev->Info, p.Device, path);
    ++node->Handles;
    return dev;
  }
  errno = ENOENT;
  return nullptr;
}

hid_device* hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t*) {
  Trace("hid_open", "");
  for (const PresentDevice& p : Refresh()) {
    const Node* node = NodeOf(p.Plug);
    if (!node || p.Device.AttributesFail || p.Device.Vendor != vendor_id || p.Device.Product != product_id) continue;
    return hid_open_path(NodePath(node->Number).c_str());
  }
  return nullptr;
}

void hid_close(hid_device* dev) {
  if (!dev) return;
  Trace("hid_close", dev->File);
  if (Node* node = NodeOf(dev->Plug)) --node->Handles;
  Refresh();
  FreeInfo(dev->Info);
  delete dev;
}

int hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length) {
  ++FeatureReads;
  if (StopsAtRead(FeatureReads)) ::raise(SIGSTOP);
  if (!dev || !data || length == 0) {
    Trace("hid_get_feature_report", dev ? dev->File : "");
    return -1;
  }
  const std::optional<SimDevice> device = CurrentDevice(*dev);
  if (!device) {
    Trace("hid_get_feature_report", dev->File + " ENODEV");
    errno = ENODEV;
    return -1;
  }
  Trace("hid_get_feature_report", dev->File);
  if (device->FeatureReadFails) return -1;
  // The report as hidraw hands back an unnumbered one: the report number 0
  // first, then the data, all counted.
  const std::size_t count = device->Report.size() < length ? device->Report.size() : length;
  std::memcpy(data, device->Report.data(), count);
  return static_cast<int>(count);
}

// What the lookup reads the identifiers from, as Windows reads the
// attributes; none for a device whose attributes cannot be read.
hid_device_info* hid_get_device_info(hid_device* dev) {
  Trace("hid_get_device_info", dev ? dev->File : "");
  if (!dev) return nullptr;
  const std::optional<SimDevice> device = CurrentDevice(*dev);
  if (!device || device->AttributesFail) return nullptr;
  return &dev->Info;
}

// Nothing is ever sent to the barometer; these are here so that no call
// reaches the real library with a simulated device.
int hid_write(hid_device* dev, const unsigned char*, size_t) {
  Trace("hid_write", dev ? dev->File : "");
  return -1;
}

int hid_send_feature_report(hid_device* dev, const unsigned char*, size_t) {
  Trace("hid_send_feature_report", dev ? dev->File : "");
  return -1;
}

int hid_read_timeout(hid_device* dev, unsigned char*, size_t, int) {
  Trace("hid_read_timeout", dev ? dev->File : "");
  return -1;
}

int hid_read(hid_device* dev, unsigned char*, size_t) {
  Trace("hid_read", dev ? dev->File : "");
  return -1;
}

int hid_get_input_report(hid_device* dev, unsigned char*, size_t) {
  Trace("hid_get_input_report", dev ? dev->File : "");
  return -1;
}

int hid_set_nonblocking(hid_device*, int) { return 0; }

int hid_get_manufacturer_string(hid_device*, wchar_t* string, size_t maxlen) { return CopyString(string, maxlen); }
int hid_get_product_string(hid_device*, wchar_t* string, size_t maxlen) { return CopyString(string, maxlen); }
int hid_get_serial_number_string(hid_device*, wchar_t* string, size_t maxlen) { return CopyString(string, maxlen); }
int hid_get_indexed_string(hid_device*, int, wchar_t*, size_t) { return -1; }

const wchar_t* hid_error(hid_device*) { return L"simulated device"; }

const hid_api_version* hid_version(void) {
  static const hid_api_version version = {HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR, HID_API_VERSION_PATCH};
  return &version;
}

const char* hid_version_str(void) { return HID_API_VERSION_STR; }

// udev knows nothing of the simulated devices, so it is kept away: the
// program is given no watch on hidraw nodes and enumerates on every
// lookup, as where udevd does not run (a container).
struct udev_monitor* udev_monitor_new_from_netlink(struct udev*, const char*) {
  errno = ENOSYS;
  return nullptr;
}

}  // extern "C"
