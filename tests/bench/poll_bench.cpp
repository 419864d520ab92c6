// Cost of one poll with the barometer behind N other HID interfaces, over
// system calls that cost next to nothing, so what is left is our own code:
// first over the device-setup walk of Windows, then over hidapi as on Linux.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "hid/hid_api.h"
#include "hid/hid_device.h"
#include "hid/hid_platform.h"
#include "hid/hid_platform_linux.h"
#include "hid/hid_setupapi_walk_win.h"
#include "monitor/poll.h"

namespace {

struct BenchInterface {
  std::basic_string<HidPathChar> Path;
  std::uint16_t Vendor, Product;
};
std::vector<BenchInterface> Interfaces;
long PlatformCalls = 0;
char Set;

void GetClass(HidGuid* guid) {
  ++PlatformCalls;
  *guid = HidGuid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
}
HidDeviceSet CreateSet(const HidGuid*) {
  ++PlatformCalls;
  return &Set;
}
void DestroySet(HidDeviceSet) { ++PlatformCalls; }
int Enum(HidDeviceSet, const HidGuid*, std::uint32_t index, HidInterfaceRecord* record) {
  ++PlatformCalls;
  if (index >= Interfaces.size()) return 0;
  record->Reserved = index;
  return 1;
}
int Detail(HidDeviceSet, HidInterfaceRecord* record, void* detail, std::uint32_t size, std::uint32_t* required) {
  ++PlatformCalls;
  const auto& path = Interfaces[record->Reserved].Path;
  const auto bytes = static_cast<std::uint32_t>(4 + (path.size() + 1) * sizeof(HidPathChar));
  if (!detail) {
    *required = bytes;
    return 0;
  }
  if (size < bytes) return 0;
  std::memcpy(static_cast<char*>(detail) + 4, path.c_str(), (path.size() + 1) * sizeof(HidPathChar));
  return 1;
}
// Opened by path as the real platforms do, in constant time so the table
// itself adds nothing that grows with the number of interfaces.
std::unordered_map<std::basic_string<HidPathChar>, std::size_t> ByPath;
HidDeviceHandle Open(const HidPathChar* path, bool*) {
  ++PlatformCalls;
  const auto found = ByPath.find(path);
  return found == ByPath.end() ? nullptr : &Interfaces[found->second];
}
int Close(HidDeviceHandle) {
  ++PlatformCalls;
  return 1;
}
int Attributes(HidDeviceHandle handle, HidAttributesRecord* attributes) {
  ++PlatformCalls;
  const auto* i = static_cast<const BenchInterface*>(handle);
  attributes->VendorID = i->Vendor;
  attributes->ProductID = i->Product;
  attributes->VersionNumber = 0x0100;
  return 1;
}
int Feature(HidDeviceHandle, std::uint8_t* buffer, std::uint32_t length) {
  ++PlatformCalls;
  const std::uint8_t report[9] = {0, 0xEB, 0x00, 0xA0, 0x86, 0x01, 0x00, 0, 0};
  std::memcpy(buffer, report, length < 9 ? length : 9);
  return 1;
}
void* Allocate(std::size_t bytes) {
  ++PlatformCalls;
  return std::calloc(1, bytes);
}
void Release(void* block) {
  ++PlatformCalls;
  std::free(block);
}

const SetupApiCalls Calls = {
    GetClass, Enum,    Detail, Attributes, Feature, CreateSet, DestroySet, Open, Close,
    Allocate, Release, 28,     6,          4,       12,        nullptr};  // identity through the read-write open

void SetText(std::int32_t, const UiChar*) {}
void ShowIcon(std::int32_t) {}
void SetTooltip(StatusTip, const UiChar*) {}
const MonitorDisplay Window = {SetText, ShowIcon, SetTooltip};

std::basic_string<HidPathChar> PathFor(int n) {
  const std::string narrow = "/dev/hidraw" + std::to_string(n);
  return {narrow.begin(), narrow.end()};
}

void BM_PollWithOtherInterfacesAhead(benchmark::State& state) {
  Interfaces.clear();
  for (int i = 0; i < state.range(0); ++i) Interfaces.push_back({PathFor(i), 0x046D, static_cast<std::uint16_t>(i)});
  Interfaces.push_back({PathFor(1000), 0x2015, 0x0802});
  ByPath.clear();
  for (std::size_t i = 0; i < Interfaces.size(); ++i) ByPath[Interfaces[i].Path] = i;
  const HidPlatform platform = SetupApiPlatform(&Calls);
  const HidPlatform* previous = SetHidPlatform(&platform);
  StartMonitor(HidDeviceAccess, Window);
  PollDevice();  // connect once; then every poll is a presence lookup and a read
  PlatformCalls = 0;
  for (auto _ : state) PollDevice();
  state.counters["platform_calls"] =
      benchmark::Counter(static_cast<double>(PlatformCalls), benchmark::Counter::kAvgIterations);
  state.counters["interfaces"] = static_cast<double>(Interfaces.size());
  SetHidPlatform(previous);
}
BENCHMARK(BM_PollWithOtherInterfacesAhead)->Arg(0)->Arg(16)->Arg(64)->Arg(255);

// The same poll over the Linux side: hidapi's list is made once and handed
// out again, so what is measured is the walk through it and our own code.
std::vector<hid_device_info> Nodes;
std::vector<std::string> NodePaths;
char OpenDevice;

int HidapiInit() { return 0; }
int HidapiExit() { return 0; }
hid_device_info* HidapiEnumerate(unsigned short, unsigned short) {
  ++PlatformCalls;
  return Nodes.data();
}
void HidapiFree(hid_device_info*) { ++PlatformCalls; }
hid_device* HidapiOpen(const char*) {
  ++PlatformCalls;
  return reinterpret_cast<hid_device*>(&OpenDevice);
}
void HidapiClose(hid_device*) { ++PlatformCalls; }
int HidapiFeature(hid_device*, unsigned char* data, std::size_t length) {
  ++PlatformCalls;
  const std::uint8_t report[9] = {0, 0xEB, 0x00, 0xA0, 0x86, 0x01, 0x00, 0, 0};
  std::memcpy(data, report, length < 9 ? length : 9);
  return 9;
}
int HidapiAccess(const char*) {
  ++PlatformCalls;
  return 0;
}
// Every node opens: nothing of these is asked for.
HidNodeState HidapiDescribe(const char*) { return {}; }
std::string HidapiRuleFolder() { return ""; }
double HidapiSeconds() { return 0; }
// A watch on which nothing is ever announced: after the first enumeration
// a poll is a look at it, the permission check and the read.
HidrawWatch* QuietWatch() { return reinterpret_cast<HidrawWatch*>(&OpenDevice); }
int NothingNew(HidrawWatch*) {
  ++PlatformCalls;
  return HidrawQuiet;
}
void StopQuietWatch(HidrawWatch*) {}
const HidapiCalls Hidapi = {HidapiInit,       HidapiExit,    HidapiEnumerate, HidapiFree,   HidapiOpen,
                            HidapiClose,      HidapiFeature, HidapiAccess,    HidapiAccess, HidapiDescribe,
                            HidapiRuleFolder, HidapiSeconds, QuietWatch,      NothingNew,   StopQuietWatch};
// Without udev: an enumeration on every lookup.
const HidapiCalls HidapiWithoutUdev = {HidapiInit,       HidapiExit,    HidapiEnumerate, HidapiFree,   HidapiOpen,
                                       HidapiClose,      HidapiFeature, HidapiAccess,    HidapiAccess, HidapiDescribe,
                                       HidapiRuleFolder, HidapiSeconds, nullptr,         nullptr,      nullptr};

void PollOverHidapi(benchmark::State& state, const HidapiCalls& calls) {
  const auto others = static_cast<std::size_t>(state.range(0));
  NodePaths.clear();
  for (std::size_t i = 0; i <= others; ++i) NodePaths.push_back("/dev/hidraw" + std::to_string(i));
  Nodes.assign(others + 1, hid_device_info{});
  for (std::size_t i = 0; i <= others; ++i) {
    Nodes[i].path = NodePaths[i].data();
    Nodes[i].vendor_id = i == others ? 0x2015 : 0x046D;
    Nodes[i].product_id = i == others ? 0x0802 : static_cast<unsigned short>(i);
    Nodes[i].next = i == others ? nullptr : &Nodes[i + 1];
  }
  const HidapiCalls* previous = SetHidapiCalls(&calls);
  BindHidApi();
  StartMonitor(HidDeviceAccess, Window);
  PollDevice();  // connect once; then every poll is a presence lookup and a read
  PlatformCalls = 0;
  for (auto _ : state) PollDevice();
  state.counters["platform_calls"] =
      benchmark::Counter(static_cast<double>(PlatformCalls), benchmark::Counter::kAvgIterations);
  state.counters["interfaces"] = static_cast<double>(Nodes.size());
  UnbindHidApi();
  SetHidapiCalls(previous);
}
void BM_PollOverHidapiWithOtherInterfacesAhead(benchmark::State& state) { PollOverHidapi(state, Hidapi); }
BENCHMARK(BM_PollOverHidapiWithOtherInterfacesAhead)->Arg(0)->Arg(16)->Arg(64)->Arg(255);
void BM_PollOverHidapiWithoutUdev(benchmark::State& state) { PollOverHidapi(state, HidapiWithoutUdev); }
BENCHMARK(BM_PollOverHidapiWithoutUdev)->Arg(0)->Arg(16)->Arg(64)->Arg(255);

}  // namespace
