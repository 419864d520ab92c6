// Takes the place of libhidapi-hidraw under LD_PRELOAD for the end-to-end
// tests: the devices are the files of the simulated-device folder named by
// BAROMETER_SIM_DIR (tests/sim/README.md).
//
// Two more settings, for the tests only:
// - BAROMETER_SIM_TRACE names a file that gets one line per call,
//   "<function> <device file name>" ("-" when no device is involved);
// - BAROMETER_SIM_STOP_AT_READS, a comma-separated list of numbers: the
//   process stops itself (SIGSTOP) at the start of those feature reads,
//   counted from 1, so a test can look at the screen at that moment.
#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "tests/sim/sim_device.h"

struct hid_device_ {
  std::string File;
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

// The device described by the file now, or nothing when the file is gone or
// no longer valid (the device was pulled out).
std::optional<SimDevice> CurrentDevice(const std::string& file) {
  for (SimDevice& device : LoadSimDevices(SimFolder())) {
    if (device.File == file) return device;
  }
  return std::nullopt;
}

wchar_t* EmptyWide() {
  auto* text = static_cast<wchar_t*>(std::calloc(1, sizeof(wchar_t)));
  return text;
}

void FillInfo(hid_device_info& info, const SimDevice& device) {
  info.path = strdup(device.File.c_str());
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
  for (const SimDevice& device : LoadSimDevices(SimFolder())) {
    if (vendor_id != 0 && device.Vendor != vendor_id) continue;
    if (product_id != 0 && device.Product != product_id) continue;
    auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    FillInfo(*info, device);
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
  const std::optional<SimDevice> device = CurrentDevice(path);
  if (!device || device->OpenFails) return nullptr;
  auto* dev = new hid_device_;
  dev->File = device->File;
  FillInfo(dev->Info, *device);
  return dev;
}

hid_device* hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t*) {
  Trace("hid_open", "");
  for (const SimDevice& device : LoadSimDevices(SimFolder())) {
    if (device.AttributesFail || device.Vendor != vendor_id || device.Product != product_id) continue;
    return hid_open_path(device.File.c_str());
  }
  return nullptr;
}

void hid_close(hid_device* dev) {
  if (!dev) return;
  Trace("hid_close", dev->File);
  FreeInfo(dev->Info);
  delete dev;
}

int hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length) {
  ++FeatureReads;
  if (StopsAtRead(FeatureReads)) ::raise(SIGSTOP);
  Trace("hid_get_feature_report", dev ? dev->File : "");
  if (!dev || !data || length == 0) return -1;
  const std::optional<SimDevice> device = CurrentDevice(dev->File);
  if (!device || device->FeatureReadFails) return -1;
  const std::size_t count = device->Report.size() < length ? device->Report.size() : length;
  std::memcpy(data, device->Report.data(), count);
  return static_cast<int>(count);
}

// What the lookup reads the identifiers from, as Windows reads the
// attributes; none for a device whose attributes cannot be read.
hid_device_info* hid_get_device_info(hid_device* dev) {
  Trace("hid_get_device_info", dev ? dev->File : "");
  if (!dev) return nullptr;
  const std::optional<SimDevice> device = CurrentDevice(dev->File);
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

}  // extern "C"
