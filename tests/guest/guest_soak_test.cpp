// Plug and unplug cycles on the real device stack, two hundred through uhid
// and a hundred through dummy_hcd, usbcore and usbhid, driven through the
// program's own poll and device access (the window's timer would take a
// second a poll). Open descriptors and hidraw nodes must not pile up.
#include <gtest/gtest.h>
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
void SetStatusTooltip(const UiChar*) {}

constexpr MonitorDisplay Display = {SetValueText, ShowStatusIcon, SetStatusTooltip};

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
  for (int cycle = 0; cycle < soak.Cycles; ++cycle) {
    const bool cloudy = cycle % 2;
    GuestDevice barometer(cloudy ? "00 cb ff b8 82 01 00 00 00" : "00 eb 00 58 92 01 00 00 00", 0x2015, 0x0802, 1,
                          soak.Bus);
    ASSERT_TRUE(barometer.Ready()) << "cycle " << cycle;
    nodes.insert(barometer.Node());
    PollDevice();
    ASSERT_EQ(DevicePresent, 1) << "cycle " << cycle;
    ASSERT_EQ(Fields[PressureMmHgField], cloudy ? "742.5" : "772.5") << "cycle " << cycle;
    ASSERT_EQ(Icon, cloudy ? IconCloudy : IconClear) << "cycle " << cycle;
    PollDevice();
    ASSERT_EQ(Fields[TemperatureField], cloudy ? "-5.3" : "23.5") << "cycle " << cycle;
    barometer.Unplug();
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
                         testing::Values(SoakCase{"uhid", GuestBus::Uhid, 200}, SoakCase{"usb", GuestBus::Usb, 100}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
