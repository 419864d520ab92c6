// Plug and unplug cycles on the real device stack, fifty through uhid and a
// hundred through dummy_hcd, usbcore and usbhid, driven through the
// program's own poll and device access (the window's timer would take a
// second a poll). Open descriptors and hidraw nodes must not pile up.
#include <gtest/gtest.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "hid/hid_api.h"
#include "hid/hid_device.h"
#include "monitor/icon_slot.h"
#include "monitor/poll.h"
#include "tests/guest/guest_device.h"

namespace {

std::map<std::int32_t, std::string> Fields;
std::int32_t Icon = -1;

void SetValueText(std::int32_t field, const UiChar* text) { Fields[field] = text; }
void ShowStatusIcon(std::int32_t slot) { Icon = slot; }
void SetStatusTooltip(StatusTip, const UiChar*) {}

constexpr MonitorDisplay Display = {SetValueText, ShowStatusIcon, SetStatusTooltip};

// udev's announcements of hidraw nodes. The program learns of a new node
// from udev, so a poll can find it once udev has announced it, and must then
// find it at once.
class UdevAnnouncements {
 public:
  UdevAnnouncements() {
    if (!Udev || !Monitor) return;
    udev_monitor_filter_add_match_subsystem_devtype(Monitor, "hidraw", nullptr);
    udev_monitor_enable_receiving(Monitor);
  }
  ~UdevAnnouncements() {
    udev_queue_unref(Queue);
    udev_monitor_unref(Monitor);
    udev_unref(Udev);
  }
  // Until udev has announced the node's coming to every listener: heard
  // here, and udev's queue empty, which it is only once the announcing
  // worker has sent to all (this listener may hear it before the program's).
  bool WaitForAdd(const std::string& node) {
    const double end = MonotonicSeconds() + 10;
    bool added = false;
    while (!added && MonotonicSeconds() < end) {
      pollfd ready = {udev_monitor_get_fd(Monitor), POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      udev_device* device = udev_monitor_receive_device(Monitor);
      if (!device) continue;
      const char* action = udev_device_get_action(device);
      const char* devnode = udev_device_get_devnode(device);
      added = action && devnode && std::string(action) == "add" && node == devnode;
      udev_device_unref(device);
    }
    while (added && udev_queue_get_queue_is_empty(Queue) != 1) {
      if (MonotonicSeconds() > end) return false;
      usleep(1000);
    }
    return added;
  }

 private:
  udev* Udev = udev_new();
  udev_monitor* Monitor = Udev ? udev_monitor_new_from_netlink(Udev, "udev") : nullptr;
  udev_queue* Queue = Udev ? udev_queue_new(Udev) : nullptr;
};

struct SoakCase {
  const char* Name;
  GuestBus Bus;
  int Cycles;
};

class GuestSoak : public testing::TestWithParam<SoakCase> {};

TEST_P(GuestSoak, PlugsKeepDescriptorsAndNodesFlat) {
  const SoakCase soak = GetParam();
  BindHidApi();
  StartMonitor(HidDeviceAccess, Display);
  PollDevice();
  ASSERT_EQ(DevicePresent, 0);
  const std::size_t nodesBefore = HidrawNodes().size();
  // Once hidapi and libudev have settled in, after the first cycle.
  int descriptors = 0;
  std::set<std::vector<std::string>> nodes;
  const double start = MonotonicSeconds();
  UdevAnnouncements udev;
  for (int cycle = 0; cycle < soak.Cycles; ++cycle) {
    const bool cloudy = cycle % 2;
    GuestDevice barometer(cloudy ? "00 cb ff b8 82 01 00 00 00" : "00 eb 00 58 92 01 00 00 00", 0x2015, 0x0802, 1,
                          soak.Bus);
    ASSERT_TRUE(barometer.Ready()) << "cycle " << cycle << ": " << barometer.Failure();
    nodes.insert(barometer.Node());
    ASSERT_TRUE(udev.WaitForAdd(barometer.Node()[0])) << "cycle " << cycle;
    PollDevice();
    ASSERT_EQ(DevicePresent, 1) << "cycle " << cycle;
    ASSERT_EQ(Fields[PressureMmHgField], cloudy ? "742.5" : "772.5") << "cycle " << cycle;
    ASSERT_EQ(Icon, cloudy ? IconCloudy : IconClear) << "cycle " << cycle;
    PollDevice();
    ASSERT_EQ(Fields[TemperatureField], cloudy ? "-5.3" : "23.5") << "cycle " << cycle;
    // Gone at once, before udev has told of it: the node is no more.
    ASSERT_TRUE(barometer.Unplug()) << "cycle " << cycle << ": " << barometer.Failure();
    PollDevice();
    ASSERT_EQ(DevicePresent, 0) << "cycle " << cycle;
    ASSERT_EQ(Fields[PressureMmHgField], "") << "cycle " << cycle;
    ASSERT_EQ(HidrawNodes().size(), nodesBefore) << "cycle " << cycle;
    if (cycle == 0) descriptors = OpenDescriptors(getpid());
    // Unbuffered, so a cycle that hangs is known.
    if (cycle % 10 == 9) std::fprintf(stderr, "%s: %d cycles\n", soak.Name, cycle + 1);
  }
  std::printf("figure soak_%s_cycle_seconds %.3f\n", soak.Name, (MonotonicSeconds() - start) / soak.Cycles);
  EXPECT_EQ(OpenDescriptors(getpid()), descriptors);
  // A handle left open on a gone device would keep its minor number taken,
  // and the next barometer would come up under a new node.
  EXPECT_EQ(nodes.size(), 1u);
  UnbindHidApi();
}

INSTANTIATE_TEST_SUITE_P(Buses, GuestSoak,
                         testing::Values(SoakCase{"uhid", GuestBus::Uhid, 50}, SoakCase{"usb", GuestBus::Usb, 100}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
