// Device access over hidapi, run on scripted hidapi calls, and once on the
// real library to show a machine without the device is handled.
#include "hid/hid_platform_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hid/hid_api.h"
#include "hid/hid_device.h"
#include "monitor/poll.h"

namespace {

struct FakeNode {
  std::string Path;
  unsigned short Vendor = 0;
  unsigned short Product = 0;
  unsigned short Release = 0;
  bool OpenFails = false;
  int AccessError = 0;
  int OpenError = 0;  // what an open of the node itself fails with
  bool NoPath = false;
  HidNodeState Udev;  // default: a plain file, udev has no part in it
};

struct FakeDevice {
  std::string Path;
  bool Open;
};

struct FakeHidapi {
  int InitResult = 0;
  std::vector<FakeNode> Nodes;
  int FeatureBytes = 9;

  int Inits = 0;
  int Exits = 0;
  int Enumerations = 0;
  int ListsMade = 0;
  int ListsFreed = 0;
  std::vector<std::string> Opened;  // paths, in order
  std::vector<std::string> AccessChecks;
  std::vector<std::string> Probes;  // the node opened to learn why hidapi could not
  std::vector<std::unique_ptr<FakeDevice>> Devices;
  std::vector<NodeAccess> Told;
  std::string RuleFolder;
  double Clock = 100;
  std::size_t FeatureLength = 0;
  unsigned char* FeatureData = nullptr;

  // udev: whether a watch can be had, and what its next looks bring
  // (nothing once these are used up).
  bool UdevRunning = false;
  std::deque<int> News;
  int WatchesMade = 0;
  int WatchesStopped = 0;
  int Looks = 0;

  int OpenDevices() const {
    int n = 0;
    for (const auto& d : Devices) n += d->Open ? 1 : 0;
    return n;
  }
  std::string PathOf(HidDeviceHandle handle) const {
    for (const auto& d : Devices) {
      if (reinterpret_cast<hid_device*>(d.get()) == handle) return d->Path;
    }
    return "";
  }
  bool IsOpen(HidDeviceHandle handle) const {
    for (const auto& d : Devices) {
      if (reinterpret_cast<hid_device*>(d.get()) == handle) return d->Open;
    }
    return false;
  }
};

FakeHidapi* H = nullptr;

FakeDevice* DeviceOf(hid_device* device) {
  for (const auto& d : H->Devices) {
    if (reinterpret_cast<hid_device*>(d.get()) == device) {
      EXPECT_TRUE(d->Open) << "used after close: " << d->Path;
      return d.get();
    }
  }
  ADD_FAILURE() << "not a device of ours";
  return nullptr;
}

int FakeInit() {
  ++H->Inits;
  return H->InitResult;
}

int FakeExit() {
  ++H->Exits;
  return 0;
}

hid_device_info* FakeEnumerate(unsigned short vendor, unsigned short product) {
  EXPECT_EQ(vendor, 0);
  EXPECT_EQ(product, 0);
  ++H->Enumerations;
  hid_device_info* head = nullptr;
  for (auto n = H->Nodes.rbegin(); n != H->Nodes.rend(); ++n) {
    auto* info = new hid_device_info{};
    info->path = n->NoPath ? nullptr : const_cast<char*>(n->Path.c_str());
    info->vendor_id = n->Vendor;
    info->product_id = n->Product;
    info->release_number = n->Release;
    info->next = head;
    head = info;
  }
  if (head) ++H->ListsMade;
  return head;
}

void FakeFreeEnumeration(hid_device_info* list) {
  EXPECT_NE(list, nullptr);
  ++H->ListsFreed;
  while (list) {
    hid_device_info* next = list->next;
    delete list;
    list = next;
  }
}

hid_device* FakeOpenPath(const char* path) {
  H->Opened.emplace_back(path);
  for (const FakeNode& n : H->Nodes) {
    if (n.Path != path) continue;
    if (n.OpenFails) return nullptr;
    H->Devices.push_back(std::make_unique<FakeDevice>(FakeDevice{n.Path, true}));
    return reinterpret_cast<hid_device*>(H->Devices.back().get());
  }
  return nullptr;
}

void FakeClose(hid_device* device) {
  if (FakeDevice* d = DeviceOf(device)) d->Open = false;
}

int FakeGetFeatureReport(hid_device* device, unsigned char* data, std::size_t length) {
  DeviceOf(device);
  H->FeatureData = data;
  H->FeatureLength = length;
  for (std::size_t i = 1; i < length && static_cast<int>(i) < H->FeatureBytes; ++i) data[i] = 0x11;
  return H->FeatureBytes;
}

int FakeNodeAccessError(const char* path) {
  H->AccessChecks.emplace_back(path);
  for (const FakeNode& n : H->Nodes) {
    if (n.Path == path) return n.AccessError;
  }
  return ENOENT;
}

int FakeNodeOpenError(const char* path) {
  H->Probes.emplace_back(path);
  for (const FakeNode& n : H->Nodes) {
    if (n.Path == path) return n.OpenError;
  }
  return ENOENT;
}

HidNodeState FakeDescribeNode(const char* path) {
  for (const FakeNode& n : H->Nodes) {
    if (n.Path == path) return n.Udev;
  }
  return {};
}

std::string FakeRuleFolder() { return H->RuleFolder; }
double FakeSeconds() { return H->Clock; }
void FakeTell(const NodeAccess& access) { H->Told.push_back(access); }

char WatchToken;

HidrawWatch* FakeWatch() {
  if (!H->UdevRunning) return nullptr;
  ++H->WatchesMade;
  return reinterpret_cast<HidrawWatch*>(&WatchToken);
}

int FakeNews(HidrawWatch* watch) {
  EXPECT_EQ(watch, reinterpret_cast<HidrawWatch*>(&WatchToken));
  EXPECT_GT(H->WatchesMade, H->WatchesStopped) << "looked at a stopped watch";
  ++H->Looks;
  if (H->News.empty()) return HidrawQuiet;
  const int news = H->News.front();
  H->News.pop_front();
  return news;
}

void FakeStopWatching(HidrawWatch* watch) {
  EXPECT_EQ(watch, reinterpret_cast<HidrawWatch*>(&WatchToken));
  ++H->WatchesStopped;
}

const HidapiCalls FakeCalls = {FakeInit,          FakeExit,         FakeEnumerate,        FakeFreeEnumeration,
                               FakeOpenPath,      FakeClose,        FakeGetFeatureReport, FakeNodeAccessError,
                               FakeNodeOpenError, FakeDescribeNode, FakeRuleFolder,       FakeSeconds,
                               FakeWatch,         FakeNews,         FakeStopWatching};

FakeNode Node(const std::string& path, unsigned short vendor, unsigned short product, unsigned short release = 0) {
  FakeNode n;
  n.Path = path;
  n.Vendor = vendor;
  n.Product = product;
  n.Release = release;
  return n;
}

FakeNode Mouse(const std::string& path) { return Node(path, 0x046d, 0xc077); }
FakeNode Barometer(const std::string& path) { return Node(path, 0x2015, 0x0802, 0x0100); }

FakeNode Refused(FakeNode n, int error = EACCES) {
  n.OpenFails = true;
  n.AccessError = error;
  n.OpenError = error;
  return n;
}

class HidapiPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    H = &hidapi;
    previous = SetHidapiCalls(&FakeCalls);
    SetNodeRefusedHandler(FakeTell);
  }
  void TearDown() override {
    UnbindHidApi();
    EXPECT_EQ(hidapi.ListsFreed, hidapi.ListsMade) << "an enumeration was not freed";
    EXPECT_EQ(hidapi.WatchesStopped, hidapi.WatchesMade) << "a watch was not stopped";
    SetHidapiCalls(previous);
    SetNodeRefusedHandler(nullptr);
    H = nullptr;
  }
  std::int32_t Present() { return IsHidDevicePresent(0x0802, 0x2015, -1, 0); }

  FakeHidapi hidapi;
  const HidapiCalls* previous = nullptr;
};

TEST_F(HidapiPlatform, FailedStartTouchesNothing) {
  hidapi.InitResult = -1;
  hidapi.Nodes = {Barometer("/dev/hidraw0")};
  BindHidApi();
  EXPECT_FALSE(HidapiStarted());
  EXPECT_EQ(Present(), 0);
  EXPECT_EQ(OpenHidDevice(0x0802, 0x2015, -1, 0), nullptr);
  EXPECT_EQ(hidapi.Enumerations, 0);
  UnbindHidApi();
  EXPECT_EQ(hidapi.Exits, 0);
}

TEST_F(HidapiPlatform, StartAndStopAreHidapisInitAndExit) {
  BindHidApi();
  EXPECT_EQ(hidapi.Inits, 1);
  EXPECT_TRUE(HidapiStarted());
  UnbindHidApi();
  EXPECT_EQ(hidapi.Exits, 1);
  EXPECT_FALSE(HidapiStarted());
}

TEST_F(HidapiPlatform, LookupEnumeratesOnceAndOpensOnlyTheBarometer) {
  hidapi.Nodes = {Mouse("/dev/hidraw0"), Mouse("/dev/hidraw1"), Barometer("/dev/hidraw2"), Mouse("/dev/hidraw3")};
  BindHidApi();
  HidPath path;
  const HidDeviceHandle h = FindHidDevice(0x0802, 0x2015, -1, 0, &path);
  EXPECT_EQ(hidapi.PathOf(h), "/dev/hidraw2");
  EXPECT_EQ(path, "/dev/hidraw2");
  EXPECT_EQ(hidapi.Opened, (std::vector<std::string>{"/dev/hidraw2"}));
  EXPECT_EQ(hidapi.Enumerations, 1);
  EXPECT_EQ(hidapi.OpenDevices(), 1);
  EXPECT_TRUE(hidapi.IsOpen(h));
  EXPECT_EQ(CloseDeviceHandle(h), 1);
  EXPECT_EQ(hidapi.OpenDevices(), 0);
}

TEST_F(HidapiPlatform, IdentityComesFromTheEnumeration) {
  hidapi.Nodes = {Node("/dev/hidraw0", 0x2015, 0x0802, 0x0100), Node("/dev/hidraw1", 0x2015, 0x0802, 0x0200),
                  Node("/dev/hidraw2", 0x0802, 0x2015)};
  BindHidApi();
  EXPECT_EQ(hidapi.PathOf(OpenHidDevice(0x0802, 0x2015, 0x0200, 0)), "/dev/hidraw1");
  // The first barometer is counted without being opened.
  EXPECT_EQ(hidapi.PathOf(OpenHidDevice(0x0802, 0x2015, -1, 1)), "/dev/hidraw1");
  EXPECT_EQ(hidapi.Opened, (std::vector<std::string>{"/dev/hidraw1", "/dev/hidraw1"}));
  EXPECT_EQ(hidapi.PathOf(OpenHidDevice(0x2015, 0x0802, -1, 0)), "/dev/hidraw2");
  EXPECT_EQ(hidapi.OpenDevices(), 3);
  for (const auto& d : hidapi.Devices) CloseDeviceHandle(reinterpret_cast<hid_device*>(d.get()));
}

// A first barometer that cannot be used is passed over uncounted, and index 0
// gives the second; only those two are ever tried.
struct PassedOverCase {
  const char* Name;
  bool FakeNode::*Flag;
  std::vector<std::string> Opened;
};

class HidapiPassedOver : public HidapiPlatform, public ::testing::WithParamInterface<PassedOverCase> {};

TEST_P(HidapiPassedOver, SecondBarometerIsFound) {
  FakeNode first = Barometer("/dev/hidraw0");
  first.*GetParam().Flag = true;
  hidapi.Nodes = {first, Barometer("/dev/hidraw1")};
  BindHidApi();
  const HidDeviceHandle h = OpenHidDevice(0x0802, 0x2015, -1, 0);
  EXPECT_EQ(hidapi.PathOf(h), "/dev/hidraw1");
  EXPECT_EQ(hidapi.Opened, GetParam().Opened);
  EXPECT_EQ(hidapi.OpenDevices(), 1);
  CloseDeviceHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Cases, HidapiPassedOver,
                         ::testing::Values(PassedOverCase{"WithoutPath", &FakeNode::NoPath, {"/dev/hidraw1"}},
                                           PassedOverCase{
                                               "OpenRefused", &FakeNode::OpenFails, {"/dev/hidraw0", "/dev/hidraw1"}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HidapiPlatform, NoDevicesAtAll) {
  BindHidApi();
  EXPECT_EQ(Present(), 0);
  EXPECT_EQ(hidapi.Enumerations, 1);
  EXPECT_EQ(hidapi.ListsFreed, 0);  // hidapi gave no list to free
  EXPECT_TRUE(hidapi.Opened.empty());
}

TEST_F(HidapiPlatform, PresenceOpensNothingAndLeavesTheCallersHandle) {
  hidapi.Nodes = {Mouse("/dev/hidraw0"), Barometer("/dev/hidraw1")};
  BindHidApi();
  EXPECT_EQ(Present(), 1);
  EXPECT_TRUE(hidapi.Opened.empty());
  EXPECT_EQ(hidapi.AccessChecks, (std::vector<std::string>{"/dev/hidraw1"}));
  const HidDeviceHandle held = OpenHidDevice(0x0802, 0x2015, -1, 0);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(Present(), 1);
  EXPECT_TRUE(hidapi.IsOpen(held));
  EXPECT_EQ(hidapi.Opened.size(), 1u);
  CloseDeviceHandle(held);
}

TEST_F(HidapiPlatform, ListingComesFromOneEnumerationWithoutOpening) {
  FakeNode nameless = Mouse("/dev/hidraw9");
  nameless.NoPath = true;
  hidapi.Nodes = {Mouse("/dev/hidraw0"), nameless, Refused(Barometer("/dev/hidraw3"))};
  BindHidApi();
  const std::vector<HidInterfaceInfo> list = ListHidInterfaces();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Path, "/dev/hidraw0");
  EXPECT_TRUE(list[0].Identified);
  EXPECT_EQ(list[0].Attributes.VendorID, 0x046d);
  EXPECT_EQ(list[0].Attributes.ProductID, 0xc077);
  EXPECT_EQ(list[1].Path, "/dev/hidraw3");
  EXPECT_EQ(list[1].Attributes.VendorID, 0x2015);
  EXPECT_EQ(list[1].Attributes.ProductID, 0x0802);
  EXPECT_EQ(list[1].Attributes.VersionNumber, 0x0100);
  EXPECT_EQ(hidapi.Enumerations, 1);
  EXPECT_TRUE(hidapi.Opened.empty());
  EXPECT_TRUE(hidapi.AccessChecks.empty());
}

void NoText(std::int32_t, const UiChar*) {}
void NoIcon(std::int32_t) {}
void NoTooltip(StatusTip, const UiChar*) {}
const MonitorDisplay NoWindow = {NoText, NoIcon, NoTooltip};

// With eight other HID devices ahead of it, the poll that connects opens the
// barometer once, and later polls open nothing while it is held. Each lookup
// is one enumeration: two in the poll that connects (presence, then open).
TEST_F(HidapiPlatform, PollsOpenOnlyTheBarometerAndOnlyToConnect) {
  for (int i = 0; i < 8; ++i) hidapi.Nodes.push_back(Mouse("/dev/hidraw" + std::to_string(i)));
  hidapi.Nodes.push_back(Barometer("/dev/hidraw8"));
  BindHidApi();
  StartMonitor(HidDeviceAccess, NoWindow);
  std::vector<std::size_t> opensPerPoll;
  std::vector<int> enumerationsPerPoll;
  for (int poll = 0; poll < 4; ++poll) {
    const std::size_t before = hidapi.Opened.size();
    const int enumerationsBefore = hidapi.Enumerations;
    PollDevice();
    opensPerPoll.push_back(hidapi.Opened.size() - before);
    enumerationsPerPoll.push_back(hidapi.Enumerations - enumerationsBefore);
  }
  EXPECT_EQ(opensPerPoll, (std::vector<std::size_t>{1, 0, 0, 0}));
  EXPECT_EQ(enumerationsPerPoll, (std::vector<int>{2, 1, 1, 1}));
  EXPECT_EQ(hidapi.OpenDevices(), 1);
  hidapi.Nodes.pop_back();
  PollDevice();
  EXPECT_EQ(hidapi.OpenDevices(), 0);
  EXPECT_EQ(hidapi.Opened.size(), 1u);
}

// --- With udev: the enumeration is made again only when udev announces a change ---

// Polls with eight other HID devices ahead of the barometer, counting the
// enumerations and opens each one makes.
struct PollCounts {
  std::vector<int> Enumerations;
  std::vector<std::size_t> Opens;
};

PollCounts CountPolls(const FakeHidapi& hidapi, int polls, const std::function<void(int)>& before = {}) {
  PollCounts counts;
  for (int poll = 0; poll < polls; ++poll) {
    if (before) before(poll);
    const int enumerations = hidapi.Enumerations;
    const std::size_t opens = hidapi.Opened.size();
    PollDevice();
    counts.Enumerations.push_back(hidapi.Enumerations - enumerations);
    counts.Opens.push_back(hidapi.Opened.size() - opens);
  }
  return counts;
}

// What udev has made of a node: nothing (a plain file), still at work, or done.
constexpr HidNodeState PlainFile{};
constexpr HidNodeState UdevBusy{true, false, -1, false, 0, 0, 0};
HidNodeState UdevDoneAgo(double seconds, bool tagged) { return {true, true, seconds, tagged, 0, 0, 0}; }

class HidapiWithUdev : public HidapiPlatform {
 protected:
  void SetUp() override {
    HidapiPlatform::SetUp();
    hidapi.UdevRunning = true;
    for (int i = 0; i < 8; ++i) hidapi.Nodes.push_back(Mouse("/dev/hidraw" + std::to_string(i)));
    hidapi.Nodes.push_back(Barometer("/dev/hidraw8"));
    BindHidApi();
    StartMonitor(HidDeviceAccess, NoWindow);
  }
};

TEST_F(HidapiWithUdev, OneEnumerationAtStartThenOnlyTheReadAndTheAccessCheck) {
  const PollCounts counts = CountPolls(hidapi, 5);
  EXPECT_EQ(counts.Enumerations, (std::vector<int>{1, 0, 0, 0, 0}));
  EXPECT_EQ(counts.Opens, (std::vector<std::size_t>{1, 0, 0, 0, 0}));
  EXPECT_EQ(DevicePresent, 1);
  EXPECT_EQ(hidapi.WatchesMade, 1);
  // Every lookup after the one that made the watch looks at it: the open in
  // the first poll, and the presence test of each later one.
  EXPECT_EQ(hidapi.Looks, 5);
  // Only the barometer's node is checked, by each presence test; the open
  // that connects needs no check of its own.
  EXPECT_EQ(hidapi.AccessChecks, std::vector<std::string>(5, "/dev/hidraw8"));
}

TEST_F(HidapiWithUdev, AnnouncedChangeIsSeenAtTheNextPoll) {
  CountPolls(hidapi, 2);
  ASSERT_EQ(DevicePresent, 1);
  // Pulled out, and another device took its node: only udev can tell.
  hidapi.Nodes.back() = Mouse("/dev/hidraw8");
  PollDevice();
  EXPECT_EQ(DevicePresent, 1) << "nothing announced yet";
  hidapi.News = {HidrawChanged};
  const PollCounts out = CountPolls(hidapi, 2);
  EXPECT_EQ(out.Enumerations, (std::vector<int>{1, 0}));
  EXPECT_EQ(DevicePresent, 0);
  EXPECT_EQ(hidapi.OpenDevices(), 0);
  // Plugged in again behind the others.
  hidapi.Nodes.push_back(Barometer("/dev/hidraw9"));
  hidapi.News = {HidrawChanged};
  const PollCounts in = CountPolls(hidapi, 2);
  EXPECT_EQ(in.Enumerations, (std::vector<int>{1, 0}));
  EXPECT_EQ(in.Opens, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(DevicePresent, 1);
}

TEST_F(HidapiWithUdev, NodeGoneBeforeItsAnnouncementIsAbsentAtOnce) {
  CountPolls(hidapi, 2);
  hidapi.Nodes.pop_back();
  PollDevice();
  EXPECT_EQ(DevicePresent, 0);
  EXPECT_EQ(hidapi.OpenDevices(), 0);
  EXPECT_EQ(hidapi.Enumerations, 1);
}

bool Lists(const std::string& node) {
  for (const HidInterfaceInfo& i : ListHidInterfaces()) {
    if (i.Path == node) return true;
  }
  return false;
}

// Pulled out while being read, its node still listed (udev has not yet
// announced it, or sysfs has not let go of it): what its open fails with
// tells an unplug from a device that only refuses.
struct GoneAtOpenCase {
  const char* Name;
  int AccessError;  // the check before the open
  int OpenError;    // the open itself
  PollOutcome Outcome;
};

class HidapiGoneAtOpen : public HidapiWithUdev, public ::testing::WithParamInterface<GoneAtOpenCase> {};

TEST_P(HidapiGoneAtOpen, ListedNodeIsAbsentUntilItOpensAgain) {
  CountPolls(hidapi, 2);
  ASSERT_EQ(DevicePresent, 1);
  FakeNode& node = hidapi.Nodes.back();
  node.OpenFails = true;
  node.AccessError = GetParam().AccessError;
  node.OpenError = GetParam().OpenError;
  hidapi.FeatureBytes = 0;
  // The read fails, unless the look before it already finds no node.
  PollConnection();
  const bool gone = GetParam().Outcome == PollOutcome::Absent;
  EXPECT_EQ(PollConnection().Outcome, GetParam().Outcome);
  EXPECT_EQ(DevicePresent, gone ? 0 : 1);
  EXPECT_EQ(Lists("/dev/hidraw8"), !gone);
  EXPECT_TRUE(Lists("/dev/hidraw7"));
  EXPECT_EQ(hidapi.Enumerations, 1) << "nothing announced yet";
  // udev's news comes while sysfs still lists the node.
  hidapi.News = {HidrawChanged};
  EXPECT_EQ(PollConnection().Outcome, GetParam().Outcome);
  EXPECT_EQ(Lists("/dev/hidraw8"), !gone);
  EXPECT_EQ(hidapi.Enumerations, 2);
  EXPECT_TRUE(hidapi.Told.empty());
  // Plugged in again on the same node.
  node = Barometer("/dev/hidraw8");
  hidapi.FeatureBytes = 9;
  hidapi.News = {HidrawChanged};
  EXPECT_EQ(PollConnection().Outcome, PollOutcome::Read);
  EXPECT_TRUE(Lists("/dev/hidraw8"));
}

INSTANTIATE_TEST_SUITE_P(Cases, HidapiGoneAtOpen,
                         ::testing::Values(GoneAtOpenCase{"NodeRemoved", ENOENT, ENOENT, PollOutcome::Absent},
                                           GoneAtOpenCase{"DeviceGoneNodeLeft", 0, ENODEV, PollOutcome::Absent},
                                           GoneAtOpenCase{"NoDeviceBehindIt", 0, ENXIO, PollOutcome::Absent},
                                           GoneAtOpenCase{"Busy", 0, EBUSY, PollOutcome::CannotOpen}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A node udev has announced before this user may open it (no rule for it):
// absent and told once, then present at the first poll it can be opened,
// with no announcement in between.
TEST_F(HidapiWithUdev, AccessGrantedLaterIsSeenWithoutAnAnnouncement) {
  hidapi.Nodes.back() = Refused(Barometer("/dev/hidraw8"));
  CountPolls(hidapi, 3);
  EXPECT_EQ(DevicePresent, 0);
  EXPECT_EQ(hidapi.Told.size(), 1u);
  hidapi.Nodes.back() = Barometer("/dev/hidraw8");
  const PollCounts counts = CountPolls(hidapi, 2);
  EXPECT_EQ(counts.Enumerations, (std::vector<int>{0, 0}));
  EXPECT_EQ(counts.Opens, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(DevicePresent, 1);
}

// The enumeration kept between polls still counts the refusal's time from
// the first poll that met it: quiet while udev works, told once past the grace.
TEST_F(HidapiWithUdev, RefusalWhileUdevWorksIsToldAfterTheGraceWithoutAnEnumeration) {
  hidapi.RuleFolder = "/usr/lib/udev/rules.d";
  hidapi.Nodes.back() = Refused(Barometer("/dev/hidraw8"));
  hidapi.Nodes.back().Udev = UdevBusy;
  CountPolls(hidapi, 2);
  EXPECT_EQ(RefusedNodeNow().Refusal, AccessRefusal::UdevAtWork);
  EXPECT_TRUE(hidapi.Told.empty());
  hidapi.Clock += UdevGraceSeconds + 0.1;
  const PollCounts counts = CountPolls(hidapi, 2);
  EXPECT_EQ(counts.Enumerations, (std::vector<int>{0, 0}));
  ASSERT_EQ(hidapi.Told.size(), 1u);
  EXPECT_EQ(hidapi.Told[0].Refusal, AccessRefusal::RuleNotApplied);
  EXPECT_EQ(DevicePresent, 0);
}

// A refused node told about is still explained after the platform is let
// go, and forgotten at a new start, which tells of it again.
TEST_F(HidapiWithUdev, ANewStartTellsOfARefusedNodeAgain) {
  hidapi.Nodes.back() = Refused(Barometer("/dev/hidraw8"));
  CountPolls(hidapi, 2);
  EXPECT_EQ(hidapi.Told.size(), 1u);
  UnbindHidApi();
  EXPECT_EQ(RefusedNodeNow().Refusal, AccessRefusal::NoRule) << "the reader explains it after unbinding";
  BindHidApi();
  EXPECT_EQ(RefusedNodeNow().Refusal, AccessRefusal::None);
  CountPolls(hidapi, 2);
  EXPECT_EQ(hidapi.Told.size(), 2u);
}

// What the watch brings, and the enumerations of the three polls from there.
struct NewsCase {
  const char* Name;
  int News;
  bool UdevStaysUp;
  std::vector<int> Enumerations;
  int WatchesMade;
};

class HidapiUdevNews : public HidapiWithUdev, public ::testing::WithParamInterface<NewsCase> {};

TEST_P(HidapiUdevNews, EnumeratesAsOftenAsTheWatchRequires) {
  CountPolls(hidapi, 2);
  hidapi.UdevRunning = GetParam().UdevStaysUp;
  hidapi.News = {GetParam().News};
  // The barometer goes at the poll the news comes with.
  hidapi.Nodes.back() = Mouse("/dev/hidraw8");
  const PollCounts counts = CountPolls(hidapi, 3);
  EXPECT_EQ(counts.Enumerations, GetParam().Enumerations);
  EXPECT_EQ(DevicePresent, 0);
  EXPECT_EQ(hidapi.WatchesMade, GetParam().WatchesMade);
  EXPECT_EQ(hidapi.WatchesStopped, GetParam().News == HidrawBroken ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HidapiUdevNews,
                         ::testing::Values(NewsCase{"Changed", HidrawChanged, true, {1, 0, 0}, 1},
                                           // Lost announcements: one enumeration, then the watch again.
                                           NewsCase{"Overflow", HidrawOverflow, true, {1, 0, 0}, 1},
                                           // A broken watch gives way to a new one at once.
                                           NewsCase{"BrokenThenNewWatch", HidrawBroken, true, {1, 0, 0}, 2},
                                           // No new watch to be had: every lookup enumerates.
                                           NewsCase{"BrokenWithoutUdev", HidrawBroken, false, {1, 1, 1}, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HidapiPlatform, WithoutUdevEveryLookupEnumeratesUntilUdevComes) {
  hidapi.Nodes = {Mouse("/dev/hidraw0"), Barometer("/dev/hidraw1")};
  BindHidApi();
  StartMonitor(HidDeviceAccess, NoWindow);
  const PollCounts without = CountPolls(hidapi, 3);
  EXPECT_EQ(without.Enumerations, (std::vector<int>{2, 1, 1}));
  EXPECT_EQ(hidapi.WatchesMade, 0);
  // Replugged between two polls: seen by the enumeration alone.
  hidapi.Nodes = {Mouse("/dev/hidraw0")};
  PollDevice();
  EXPECT_EQ(DevicePresent, 0);
  hidapi.Nodes = {Mouse("/dev/hidraw0"), Barometer("/dev/hidraw1")};
  hidapi.UdevRunning = true;
  const PollCounts with = CountPolls(hidapi, 3);
  EXPECT_EQ(with.Enumerations, (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(hidapi.WatchesMade, 1);
  EXPECT_EQ(DevicePresent, 1);
}

struct FeatureCase {
  int Delivered;
  std::int32_t Expected;
};

class HidapiFeatureRead : public HidapiPlatform, public ::testing::WithParamInterface<FeatureCase> {};

TEST_P(HidapiFeatureRead, CountsOnlyWhenTheDecodedBytesArrived) {
  hidapi.Nodes = {Barometer("/dev/hidraw0")};
  hidapi.FeatureBytes = GetParam().Delivered;
  BindHidApi();
  const HidDeviceHandle h = OpenHidDevice(0x0802, 0x2015, -1, 0);
  ASSERT_NE(h, nullptr);
  std::uint8_t buffer[9] = {};
  EXPECT_EQ(GetFeatureReport(h, buffer, 9), GetParam().Expected);
  EXPECT_EQ(hidapi.FeatureData, buffer);
  EXPECT_EQ(hidapi.FeatureLength, 9u);
  EXPECT_EQ(buffer[0], 0) << "the report id asked for must reach hidapi";
  CloseDeviceHandle(h);
}

// hidapi counts the report id byte: 7 is the id and the six bytes decoded.
INSTANTIATE_TEST_SUITE_P(Delivered, HidapiFeatureRead,
                         ::testing::Values(FeatureCase{-1, 0}, FeatureCase{0, 0}, FeatureCase{1, 0}, FeatureCase{6, 0},
                                           FeatureCase{7, 1}, FeatureCase{8, 1}, FeatureCase{9, 1}),
                         [](const auto& info) {
                           return "Bytes" + std::string(info.param.Delivered < 0 ? "Error" : "") +
                                  std::to_string(info.param.Delivered < 0 ? 0 : info.param.Delivered);
                         });

TEST_F(HidapiPlatform, RefusedBarometerIsReportedOncePerPlugIn) {
  hidapi.Nodes = {Mouse("/dev/hidraw0"), Refused(Barometer("/dev/hidraw3"))};
  BindHidApi();
  EXPECT_EQ(Present(), 0);
  ASSERT_EQ(hidapi.Told.size(), 1u);
  EXPECT_EQ(hidapi.Told[0].Node, "/dev/hidraw3");
  EXPECT_EQ(hidapi.Told[0].Refusal, AccessRefusal::NoRule);
  EXPECT_EQ(RefusedNodeNow().Node, "/dev/hidraw3");

  // Every poll looks again, twice in a poll that tries to connect.
  EXPECT_EQ(Present(), 0);
  EXPECT_EQ(OpenHidDevice(0x0802, 0x2015, -1, 0), nullptr);
  EXPECT_EQ(Present(), 0);
  EXPECT_EQ(hidapi.Told.size(), 1u);

  // Pulled out: forgotten. Plugged in again, still refused: told again.
  hidapi.Nodes = {Mouse("/dev/hidraw0")};
  EXPECT_EQ(Present(), 0);
  EXPECT_EQ(hidapi.Told.size(), 1u);
  EXPECT_EQ(RefusedNodeNow().Refusal, AccessRefusal::None);
  hidapi.Nodes = {Mouse("/dev/hidraw0"), Refused(Barometer("/dev/hidraw3"))};
  EXPECT_EQ(Present(), 0);
  EXPECT_EQ(hidapi.Told.size(), 2u);
}

TEST_F(HidapiPlatform, BarometerOnANewNodeIsReportedAgain) {
  hidapi.Nodes = {Refused(Barometer("/dev/hidraw3"))};
  BindHidApi();
  EXPECT_EQ(Present(), 0);
  hidapi.Nodes = {Refused(Barometer("/dev/hidraw4"))};
  EXPECT_EQ(Present(), 0);
  ASSERT_EQ(hidapi.Told.size(), 2u);
  EXPECT_EQ(hidapi.Told[1].Node, "/dev/hidraw4");
}

TEST_F(HidapiPlatform, EachRefusedBarometerIsReportedOnce) {
  hidapi.Nodes = {Refused(Barometer("/dev/hidraw3")), Refused(Barometer("/dev/hidraw5"), EPERM)};
  BindHidApi();
  EXPECT_EQ(Present(), 0);
  EXPECT_EQ(Present(), 0);
  ASSERT_EQ(hidapi.Told.size(), 2u);
  EXPECT_EQ(hidapi.Told[0].Node, "/dev/hidraw3");
  EXPECT_EQ(hidapi.Told[1].Node, "/dev/hidraw5");
  EXPECT_EQ(RefusedNodeNow().Node, "/dev/hidraw3") << "the first in enumeration order";
}

TEST_F(HidapiPlatform, OnlyAPermissionProblemOfTheBarometerIsReported) {
  FakeNode gone = Barometer("/dev/hidraw1");
  gone.OpenFails = true;
  gone.AccessError = ENOENT;  // pulled out between enumeration and open
  FakeNode busy = Barometer("/dev/hidraw2");
  busy.OpenFails = true;  // accessible, but the open fails for another reason
  hidapi.Nodes = {Refused(Mouse("/dev/hidraw0")), gone, busy};
  BindHidApi();
  // Only the open can tell a busy node: present, but it does not open.
  EXPECT_EQ(Present(), 1);
  EXPECT_EQ(OpenHidDevice(0x0802, 0x2015, -1, 0), nullptr);
  hidapi.Nodes = {Refused(Mouse("/dev/hidraw0")), gone};
  EXPECT_EQ(Present(), 0);
  EXPECT_TRUE(hidapi.Told.empty());
  EXPECT_EQ(RefusedNodeNow().Refusal, AccessRefusal::None);
}

// The layer knows no device of its own: a refusal is explained for whatever
// the lookup was after, and only for that.
TEST_F(HidapiPlatform, RefusalIsExplainedForTheDeviceLookedFor) {
  hidapi.Nodes = {Refused(Mouse("/dev/hidraw0")), Refused(Barometer("/dev/hidraw1"))};
  BindHidApi();
  EXPECT_EQ(IsHidDevicePresent(0xc077, 0x046d, -1, 0), 0);
  ASSERT_EQ(hidapi.Told.size(), 1u);
  EXPECT_EQ(hidapi.Told[0].Node, "/dev/hidraw0");
  EXPECT_EQ(RefusedNodeNow().Node, "/dev/hidraw0");
}

TEST_F(HidapiPlatform, AccessibleBarometerNeedsNoWord) {
  hidapi.Nodes = {Barometer("/dev/hidraw0")};
  BindHidApi();
  EXPECT_EQ(Present(), 1);
  EXPECT_TRUE(hidapi.Told.empty());
}

// What udev has made of the node, and how long it has refused, against what
// the front end is told.
struct RefusalCase {
  const char* Name;
  HidNodeState Udev;
  double RefusedFor;  // seconds since the first lookup that met the refusal
  const char* RuleFolder;
  AccessRefusal Expected;
};

class HidapiRefusal : public HidapiPlatform, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HidapiRefusal, IsExplainedOnceUdevHasHadItsTime) {
  const RefusalCase& c = GetParam();
  hidapi.RuleFolder = c.RuleFolder;
  FakeNode barometer = Refused(Barometer("/dev/hidraw2"));
  barometer.Udev = c.Udev;
  barometer.Udev.Owner = 0;
  barometer.Udev.Mode = 0600;
  hidapi.Nodes = {barometer};
  BindHidApi();
  EXPECT_EQ(Present(), 0);
  hidapi.Clock += c.RefusedFor;
  EXPECT_EQ(Present(), 0);
  EXPECT_EQ(RefusedNodeNow().Refusal, c.Expected);
  if (c.Expected == AccessRefusal::UdevAtWork) {
    EXPECT_TRUE(hidapi.Told.empty()) << "told while udev is at work";
  } else {
    ASSERT_EQ(hidapi.Told.size(), 1u);
    EXPECT_EQ(hidapi.Told[0].Refusal, c.Expected);
    EXPECT_EQ(hidapi.Told[0].RuleFolder, c.RuleFolder);
    EXPECT_EQ(hidapi.Told[0].Mode, 0600u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HidapiRefusal,
    ::testing::Values(
        // Without udev nothing is coming: told at once.
        RefusalCase{"PlainFileNoRule", PlainFile, 0, "", AccessRefusal::NoRule},
        RefusalCase{"PlainFileWithRule", PlainFile, 0, "/etc/udev/rules.d", AccessRefusal::RuleNotApplied},
        // udev still running its rules: quiet for a few seconds, then told.
        RefusalCase{"UdevBusyJustNow", UdevBusy, 0, "/usr/lib/udev/rules.d", AccessRefusal::UdevAtWork},
        RefusalCase{"UdevBusyAlmostGrace", UdevBusy, 2.9, "/usr/lib/udev/rules.d", AccessRefusal::UdevAtWork},
        RefusalCase{"UdevBusyPastGrace", UdevBusy, 3.1, "/usr/lib/udev/rules.d", AccessRefusal::RuleNotApplied},
        // udev just done: its RUN steps (uaccess) may still be setting the ACL.
        RefusalCase{"UdevJustDone", UdevDoneAgo(0.3, true), 0, "/usr/lib/udev/rules.d", AccessRefusal::UdevAtWork},
        RefusalCase{"UdevJustDoneButTooLong", UdevDoneAgo(0.3, true), 3.1, "/usr/lib/udev/rules.d",
                    AccessRefusal::OtherUsers},
        // Done at a time udev did not record: nothing left to wait for.
        RefusalCase{"UdevDoneUnknownWhen", UdevDoneAgo(-1, false), 0, "/usr/lib/udev/rules.d",
                    AccessRefusal::RuleNotApplied},
        RefusalCase{"UdevDoneNoRule", UdevDoneAgo(5, false), 0, "", AccessRefusal::NoRule},
        RefusalCase{"UdevDoneNotTagged", UdevDoneAgo(5, false), 0, "/usr/lib/udev/rules.d",
                    AccessRefusal::RuleNotApplied},
        RefusalCase{"UdevDoneTagged", UdevDoneAgo(5, true), 0, "/usr/lib/udev/rules.d", AccessRefusal::OtherUsers}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HidapiPlatform, AccessThatComesWhileUdevWorksIsNeverReported) {
  FakeNode barometer = Refused(Barometer("/dev/hidraw2"));
  barometer.Udev = UdevBusy;
  hidapi.Nodes = {barometer};
  BindHidApi();
  EXPECT_EQ(Present(), 0);
  EXPECT_EQ(RefusedNodeNow().Refusal, AccessRefusal::UdevAtWork);
  hidapi.Clock += 0.5;
  hidapi.Nodes[0].OpenFails = false;
  hidapi.Nodes[0].AccessError = 0;
  EXPECT_EQ(Present(), 1);
  EXPECT_EQ(RefusedNodeNow().Refusal, AccessRefusal::None);
  hidapi.Clock += 10;
  EXPECT_EQ(Present(), 1);
  EXPECT_TRUE(hidapi.Told.empty());
}

// The system's permission check against literal answers, over real files, as
// a user who owns none of them: the kept folder must answer for the node's
// own mode, for a node that is gone, and for a folder found again after it
// was forgotten.
struct AccessCase {
  const char* Name;  // under the test's folder; "" for the folder itself
  int Expected;      // 0 or errno
};

// What each case's file is made as, before the checks run as nobody.
void MakeAccessFiles(const std::string& folder) {
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  for (const auto& [name, mode] : {std::pair{"open", 0666}, {"owners", 0600}, {"readable", 0644}}) {
    const std::string path = folder + "/" + name;
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
  }
  ASSERT_EQ(mkdir((folder + "/closed").c_str(), 0700), 0);
  const int fd = open((folder + "/closed/inside").c_str(), O_CREAT | O_WRONLY, 0666);
  ASSERT_GE(fd, 0);
  close(fd);
}

// Runs the checks in a child that is nobody when the test runs as root, so
// the modes count; gives the first mismatch, or "".
std::string CheckAsNobody(const std::string& folder, const std::vector<AccessCase>& cases) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::string wrong;
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) wrong = "cannot become nobody";
    for (const AccessCase& c : cases) {
      if (!wrong.empty()) break;
      const std::string path = *c.Name ? folder + "/" + c.Name : folder;
      const int got = SystemNodeAccessError(path.c_str());
      if (got != c.Expected) {
        wrong = path + ": " + std::to_string(got) + ", expected " + std::to_string(c.Expected);
      }
    }
    if (!wrong.empty() && write(pipeFds[1], wrong.data(), wrong.size()) < 0) _exit(2);
    _exit(0);
  }
  close(pipeFds[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) answer += " (the check did not end cleanly)";
  return answer;
}

class SystemNodeAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/node-access-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Base = pattern;
    ASSERT_EQ(chmod(Base.c_str(), 0755), 0);
    Folder = Base + "/dev";
    MakeAccessFiles(Folder);
  }
  void TearDown() override {
    ForgetNodeFolder();
    std::filesystem::remove_all(Base);
  }
  std::string Base, Folder;
};

TEST_F(SystemNodeAccess, GivesWhatAccessGivesForEachNode) {
  // One after the other in the same folder, so most answers come through the kept one.
  EXPECT_EQ(CheckAsNobody(Folder, {{"open", 0},
                                   {"owners", EACCES},
                                   {"readable", EACCES},
                                   {"open", 0},
                                   {"missing", ENOENT},
                                   {"closed/inside", EACCES},
                                   {"open/under-a-file", ENOTDIR},
                                   {"", EACCES},
                                   {"open", 0}}),
            "");
}

TEST_F(SystemNodeAccess, NodesComingAndGoingInTheKeptFolderAreSeen) {
  ASSERT_EQ(SystemNodeAccessError((Folder + "/open").c_str()), 0);
  ASSERT_EQ(unlink((Folder + "/open").c_str()), 0);
  EXPECT_EQ(SystemNodeAccessError((Folder + "/open").c_str()), ENOENT);
  const int fd = open((Folder + "/open").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(SystemNodeAccessError((Folder + "/open").c_str()), 0);
}

TEST_F(SystemNodeAccess, TheKeptFolderStaysOpenAcrossRechecksWhileItsNameLeadsToIt) {
  ASSERT_EQ(SystemNodeAccessError((Folder + "/open").c_str()), 0);
  const auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
  };
  const auto before = descriptors();
  // An enumeration comes between two checks, or none: as many either way.
  for (int i = 0; i < 3; ++i) {
    RecheckNodeFolder();
    EXPECT_EQ(descriptors(), before) << i;
    ASSERT_EQ(SystemNodeAccessError((Folder + "/open").c_str()), 0);
    EXPECT_EQ(descriptors(), before) << i;
  }
}

TEST_F(SystemNodeAccess, AFolderPutInThePlaceOfTheKeptOneIsFoundAfterTheRecheck) {
  ASSERT_EQ(SystemNodeAccessError((Folder + "/open").c_str()), 0);
  ASSERT_EQ(rename(Folder.c_str(), (Base + "/old").c_str()), 0);
  ASSERT_EQ(mkdir(Folder.c_str(), 0755), 0);
  RecheckNodeFolder();
  EXPECT_EQ(SystemNodeAccessError((Folder + "/open").c_str()), ENOENT);
  // Another folder: looked up by its own name, not through the kept one.
  EXPECT_EQ(SystemNodeAccessError((Base + "/old/open").c_str()), 0);
  EXPECT_EQ(SystemNodeAccessError((Folder + "/open").c_str()), ENOENT);
}

// The real library on whatever this machine has: a device nobody makes is
// never found, and nothing crashes on the way.
TEST(HidapiSystem, LookupForAnAbsentDeviceFindsNothing) {
  const HidapiCalls* previous = SetHidapiCalls(nullptr);
  BindHidApi();
  EXPECT_EQ(FindHidDevice(0xFFFE, 0xFFFE, -1, 0), nullptr);
  EXPECT_EQ(IsHidDevicePresent(0xFFFE, 0xFFFE, -1, 0), 0);
  UnbindHidApi();
  SetHidapiCalls(previous);
}

}  // namespace
