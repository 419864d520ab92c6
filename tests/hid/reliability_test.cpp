// The real lookup and poll over the scripted platform, with failures injected
// at every call and a long random run: what the window shows must always
// agree with the connection state, and nothing may be left open.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hid/hid_api.h"
#include "hid/hid_device.h"
#include "hid/hid_platform.h"
#include "monitor/icon_slot.h"
#include "monitor/poll.h"
#include "monitor/report.h"
#include "monitor/tendency.h"
#include "monitor/texts.h"
#include "tests/hid/fake_hid_platform.h"

namespace {

// What the window shows, as the display calls left it.
struct ShownWindow {
  UiString Fields[11];
  std::int32_t Icon = IconDisconnected;
  UiString Tooltip = StatusTipText(StatusTip::Disconnected);
  StatusTip Tip = StatusTip::Disconnected;
};
ShownWindow Shown;

void SetText(std::int32_t field, const UiChar* text) { Shown.Fields[field] = text; }
void ShowIcon(std::int32_t slot) { Shown.Icon = slot; }
void SetTooltip(StatusTip tip, const UiChar* text) {
  Shown.Tip = tip;
  Shown.Tooltip = text;
}
const MonitorDisplay Window = {SetText, ShowIcon, SetTooltip};

constexpr std::int32_t ValueFields[] = {PressureMmHgField, PressureHpaField, AltitudeField, TemperatureField};

FakeInterface Device(const char* path, std::uint16_t vendor, std::uint16_t product) {
  FakeInterface f;
  f.Path = path;
  f.Vendor = vendor;
  f.Product = product;
  return f;
}
FakeInterface Barometer() { return Device("barometer", 0x2015, 0x0802); }

std::array<std::uint8_t, BarometerReportLength> Report(std::int32_t pascals, std::int16_t tenths) {
  const auto p = static_cast<std::uint32_t>(pascals);
  const auto t = static_cast<std::uint16_t>(tenths);
  return {0,
          static_cast<std::uint8_t>(t),
          static_cast<std::uint8_t>(t >> 8),
          static_cast<std::uint8_t>(p),
          static_cast<std::uint8_t>(p >> 8),
          static_cast<std::uint8_t>(p >> 16),
          static_cast<std::uint8_t>(p >> 24),
          0,
          0};
}

// Which side of the lookup the fake answers: the device-setup walk of
// Windows, or hidapi as the Linux program uses it.
enum class Side { SetupApi, Hidapi };

class Reliability : public ::testing::TestWithParam<Side> {
 protected:
  FakeHidPlatform fake;
  // The report of the last read that counted, as the window should show it.
  std::vector<std::uint8_t> lastShown;

  void SetUp() override {
    Fake = &fake;
    if (GetParam() == Side::SetupApi) SetHidPlatform(&fake.Platform);
#ifndef _WIN32
    if (GetParam() == Side::Hidapi) {
      SetHidapiCalls(&fake.Hidapi);
      BindHidApi();
    }
#endif
    Shown = ShownWindow{};
    StartMonitor(HidDeviceAccess, Window);
  }
  void TearDown() override {
#ifndef _WIN32
    if (GetParam() == Side::Hidapi) {
      UnbindHidApi();
      EXPECT_EQ(fake.SetsCreated, fake.SetsDestroyed) << "an enumeration outlived the platform";
      SetHidapiCalls(nullptr);
    }
#endif
    SetHidPlatform(nullptr);
    Fake = nullptr;
  }

  // One poll, noting which report a counted read delivered.
  void Poll() {
    fake.LastFeatureCounted = false;
    PollDevice();
    if (fake.LastFeatureCounted) lastShown = fake.FeatureBytes;
  }

  // The Linux side keeps its last enumeration for the lookups after it;
  // every other list is released within its lookup.
  void ExpectListsReleased() const {
    const int kept = fake.SetsCreated - fake.SetsDestroyed;
    ASSERT_GE(kept, 0);
    ASSERT_LE(kept, GetParam() == Side::Hidapi ? 1 : 0);
  }

  // Everything the window shows follows from the connection state.
  void ExpectWindowAgreesWithState() {
    ASSERT_EQ(Shown.Icon, DisplayedIcon);
    ASSERT_EQ(fake.Faults, std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(ExpectListsReleased());
    ASSERT_TRUE(fake.LiveBlocks.empty());
    // The poll's own handle is the only one that outlives a poll.
    ASSERT_EQ(fake.OpenHandles(), DeviceHandle ? 1 : 0);
    if (DeviceHandle) {
      ASSERT_TRUE(fake.IsOpen(DeviceHandle));
    }
    if (DevicePresent == 0) {
      ASSERT_EQ(DeviceHandle, nullptr);
      ASSERT_EQ(DisplayedIcon, IconDisconnected);
      ASSERT_EQ(Shown.Tooltip, StatusTipText(StatusTip::Disconnected));
      ASSERT_EQ(Shown.Tip, StatusTip::Disconnected);
    } else if (DisplayedIcon == IconConnected) {
      ASSERT_EQ(Shown.Tooltip, StatusTipText(StatusTip::Connected));
      ASSERT_EQ(Shown.Tip, StatusTip::Connected);
    } else {
      ASSERT_GE(DisplayedIcon, IconClear);
      ASSERT_LE(DisplayedIcon, IconRainLikely);
      ASSERT_EQ(lastShown.size(), static_cast<std::size_t>(BarometerReportLength));
      const Measurement m = DecodeMeasurement(
          std::span<const std::uint8_t, BarometerReportLength>(lastShown.data(), BarometerReportLength));
      const WeatherTendency t = TendencyForPressure(RoundPressureMmHg(m.PressureMmHg));
      ASSERT_EQ(DisplayedIcon, t.Slot);
      ASSERT_EQ(Shown.Tooltip, StatusTipText(t.Tip));
      ASSERT_EQ(Shown.Tip, t.Tip);
      ASSERT_EQ(Shown.Fields[PressureMmHgField], FormatValueText(m.PressureMmHg));
      ASSERT_EQ(Shown.Fields[PressureHpaField], FormatValueText(m.PressureHpa));
      ASSERT_EQ(Shown.Fields[AltitudeField], FormatValueText(m.AltitudeMetres));
      ASSERT_EQ(Shown.Fields[TemperatureField], FormatValueText(static_cast<double>(m.TemperatureCelsius)));
      return;
    }
    // No reading since the last connect: the fields stay empty.
    for (const std::int32_t field : ValueFields) ASSERT_EQ(Shown.Fields[field], UiString()) << field;
  }
};

constexpr const char* OpNames[] = {"set", "enum", "size", "alloc", "open", "attributes", "feature"};

// A lookup with one call failing: the barometer is found unless the failure
// hit the barometer itself or ended the enumeration before it.
TEST_P(Reliability, LookupWithAnyOneCallFailing) {
  fake.Interfaces = {Device("keyboard", 0x046D, 0xC31C), Device("mouse", 0x046D, 0xC077), Barometer(),
                     Device("tablet", 0x056A, 0x0357)};
  constexpr std::size_t barometer = 2;
  for (int op = 0; op < FakeOpCount; ++op) {
    // How often a clean lookup makes this call.
    int calls = 0;
    fake.FailHook = [&](FakeOp o, std::size_t) {
      calls += static_cast<int>(o) == op;
      return false;
    };
    HidDeviceHandle clean = FindHidDevice(0x0802, 0x2015, -1, 0);
    ASSERT_NE(clean, nullptr);
    CloseDeviceHandle(clean);
    for (int failAt = 1; failAt <= calls; ++failAt) {
      SCOPED_TRACE(std::string(OpNames[op]) + " call " + std::to_string(failAt));
      int seen = 0;
      std::size_t failedFor = SIZE_MAX;
      fake.FailHook = [&](FakeOp o, std::size_t interface) {
        if (static_cast<int>(o) != op || ++seen != failAt) return false;
        failedFor = interface;
        return true;
      };
      const HidDeviceHandle found = FindHidDevice(0x0802, 0x2015, -1, 0);
      const FakeOp failed = static_cast<FakeOp>(op);
      bool expectFound = failedFor != barometer;
      if (failed == FakeOp::Set) expectFound = false;
      if (failed == FakeOp::Enum) expectFound = failedFor > barometer;
      EXPECT_EQ(found != nullptr, expectFound);
      if (found) {
        EXPECT_EQ(fake.PathOf(found), "barometer");
      }
      EXPECT_EQ(fake.OpenHandles(), found ? 1 : 0);
      EXPECT_TRUE(fake.LiveBlocks.empty());
      ExpectListsReleased();
      EXPECT_EQ(fake.Faults, std::vector<std::string>{});
      CloseDeviceHandle(found);
    }
  }
}

bool Listed(const char* path) {
  for (const HidInterfaceInfo& i : ListHidInterfaces()) {
    if (i.Path == HidPath(path, path + std::strlen(path))) return true;
  }
  return false;
}

// Unplugged after the system listed it, before or while it is opened: the
// barometer is absent, to the poll and in the list of interfaces (which the
// reader looks at to tell a barometer that cannot be opened), and present
// again once it is back.
TEST_P(Reliability, ListedThenGoneAtOpenIsAbsent) {
  fake.Interfaces = {Device("mouse", 0x046D, 0xC077), Barometer()};
  const auto bytes = Report(100000, 235);
  fake.FeatureBytes.assign(bytes.begin(), bytes.end());
  fake.Interfaces[1].Gone = true;
  EXPECT_EQ(IsHidDevicePresent(0x0802, 0x2015, -1, 0), 0);
  EXPECT_EQ(OpenHidDevice(0x0802, 0x2015, -1, 0), nullptr);
  EXPECT_EQ(PollConnection().Outcome, PollOutcome::Absent);
  EXPECT_FALSE(Listed("barometer"));
  EXPECT_TRUE(Listed("mouse"));
  ExpectWindowAgreesWithState();

  // There at the look for it, gone at the open that follows.
  fake.Interfaces[1].Gone = false;
  int opens = 0;
  fake.FailHook = [&](FakeOp op, std::size_t interface) {
    if (op == FakeOp::Open && interface == 1 && ++opens == 2) fake.Interfaces[1].Gone = true;
    return false;
  };
  EXPECT_EQ(PollConnection().Outcome, PollOutcome::Absent);
  EXPECT_EQ(DevicePresent, 0);
  EXPECT_GE(opens, 2);
  EXPECT_FALSE(Listed("barometer"));
  ExpectWindowAgreesWithState();

  fake.FailHook = nullptr;
  fake.Interfaces[1].Gone = false;
  EXPECT_TRUE(Listed("barometer"));
  Poll();
  EXPECT_EQ(DevicePresent, 1);
  EXPECT_NE(DeviceHandle, nullptr);
  ExpectWindowAgreesWithState();
}

// Polls through plug-in, readings, unplug and replug, with the n-th call of
// one operation failing: after every poll the window agrees with the state.
TEST_P(Reliability, PollsWithAnyOneCallFailing) {
  const auto script = [&] {
    fake.Interfaces = {Device("mouse", 0x046D, 0xC077), Barometer()};
    for (int i = 0; i < 3; ++i) {
      Poll();
      ExpectWindowAgreesWithState();
    }
    fake.Interfaces = {Device("mouse", 0x046D, 0xC077)};
    Poll();
    ExpectWindowAgreesWithState();
    fake.Interfaces = {Barometer()};
    for (int i = 0; i < 2; ++i) {
      Poll();
      ExpectWindowAgreesWithState();
    }
    fake.Interfaces.clear();
    Poll();
    ExpectWindowAgreesWithState();
  };
  const auto bytes = Report(100000, 235);
  fake.FeatureBytes.assign(bytes.begin(), bytes.end());
  for (int op = 0; op < FakeOpCount; ++op) {
    int calls = 0;
    fake.FailHook = [&](FakeOp o, std::size_t) {
      calls += static_cast<int>(o) == op;
      return false;
    };
    StartMonitor(HidDeviceAccess, Window);
    Shown = ShownWindow{};
    script();
    for (int failAt = 1; failAt <= calls; ++failAt) {
      SCOPED_TRACE(std::string(OpNames[op]) + " call " + std::to_string(failAt));
      int seen = 0;
      fake.FailHook = [&](FakeOp o, std::size_t) { return static_cast<int>(o) == op && ++seen == failAt; };
      StartMonitor(HidDeviceAccess, Window);
      Shown = ShownWindow{};
      lastShown.clear();
      script();
      if (HasFatalFailure()) return;
      EXPECT_EQ(fake.OpenHandles(), 0);
    }
  }
}

// A long random run: devices come and go, opens and reads fail, reports are
// random and some reads deliver garbage while failing.
TEST_P(Reliability, RandomSoak) {
  std::mt19937 random(20261221);
  fake.Quiet = true;
  const FakeInterface others[] = {Device("keyboard", 0x046D, 0xC31C), Device("mouse", 0x046D, 0xC077),
                                  Device("swapped", 0x0802, 0x2015), Device("other-version", 0x2015, 0x0803)};
  bool barometerIn = false;
  bool secondBarometerIn = false;
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> byte(0, 255);
  double failOpen = 0, failRead = 0;
  // How much of the state machine the run went through.
  int connects = 0, readings = 0, openFailures = 0;
  for (int poll = 0; poll < 100000; ++poll) {
    const std::int32_t presentBefore = DevicePresent;
    if (percent(random) < 8) barometerIn = !barometerIn;
    if (percent(random) < 2) secondBarometerIn = !secondBarometerIn;
    fake.Interfaces.clear();
    for (const FakeInterface& other : others) {
      if (percent(random) < 60) fake.Interfaces.push_back(other);
    }
    if (barometerIn) {
      fake.Interfaces.insert(fake.Interfaces.begin() + static_cast<long>(random() % (fake.Interfaces.size() + 1)),
                             Barometer());
    }
    if (secondBarometerIn) fake.Interfaces.push_back(Device("second-barometer", 0x2015, 0x0802));
    // Flaky stretches come and go.
    if (percent(random) < 5) failOpen = percent(random) / 200.0;
    if (percent(random) < 5) failRead = percent(random) / 100.0;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    fake.FailHook = [&](FakeOp op, std::size_t) {
      if (op == FakeOp::Open || op == FakeOp::Attributes) return chance(random) < failOpen;
      if (op == FakeOp::Feature) return chance(random) < failRead;
      return false;
    };
    fake.FeatureBytes.assign(static_cast<std::size_t>(percent(random) < 10 ? 4 : 9), 0);
    if (percent(random) < 50) {
      // A plausible reading: 700 to 800 mmHg, -30 to +40 degrees.
      const auto r = Report(93000 + static_cast<std::int32_t>(random() % 14000),
                            static_cast<std::int16_t>(-300 + static_cast<int>(random() % 700)));
      for (std::size_t i = 0; i < fake.FeatureBytes.size(); ++i) fake.FeatureBytes[i] = r[i];
    } else {
      for (auto& b : fake.FeatureBytes) b = static_cast<std::uint8_t>(byte(random));
    }
    // A read that delivers less than a whole report is a failed one, as the
    // platform layers report it.
    fake.FeatureResult = fake.FeatureBytes.size() == BarometerReportLength ? 1 : 0;
    Poll();
    connects += presentBefore == 0 && DevicePresent == 1;
    readings += fake.LastFeatureCounted;
    openFailures += DevicePresent == 1 && DeviceHandle == nullptr;
    ExpectWindowAgreesWithState();
    if (HasFatalFailure()) {
      ADD_FAILURE() << "after poll " << poll;
      return;
    }
    fake.Handles.erase(std::remove_if(fake.Handles.begin(), fake.Handles.end(),
                                      [](const auto& h) { return !h->Open && h.get() != DeviceHandle; }),
                       fake.Handles.end());
  }
  fake.Interfaces.clear();
  Poll();
  ExpectWindowAgreesWithState();
  EXPECT_EQ(fake.OpenHandles(), 0);
  EXPECT_EQ(fake.Opens, fake.Closes);
  EXPECT_EQ(fake.Allocations, fake.Releases);
  EXPECT_GT(connects, 1000);
  EXPECT_GT(readings, 10000);
  EXPECT_GT(openFailures, 100);
}

#ifdef _WIN32
// Only the device-setup side exists here.
INSTANTIATE_TEST_SUITE_P(Sides, Reliability, ::testing::Values(Side::SetupApi),
                         [](const auto&) { return std::string("SetupApi"); });
#else
INSTANTIATE_TEST_SUITE_P(Sides, Reliability, ::testing::Values(Side::SetupApi, Side::Hidapi), [](const auto& info) {
  return std::string(info.param == Side::SetupApi ? "SetupApi" : "Hidapi");
});
#endif

}  // namespace
