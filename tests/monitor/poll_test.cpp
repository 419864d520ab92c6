#include "monitor/poll.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "monitor/texts.h"
#include "tests/test_text.h"
#include "tests/tip_names.h"

namespace {

// A scripted device: each presence look pops one answer (when none is left,
// the last one holds: a second look in the same poll sees the same device);
// each open pops one result (a handle, or null); each read pops one report
// (or a failure code).
struct ScriptedRead {
  std::int32_t Result;
  std::int32_t Pascals;
  std::int16_t Tenths;
};

std::deque<std::int32_t> Presence;
std::int32_t LastPresence = 0;
int PresenceLooks = 0;
std::deque<bool> OpenSucceeds;
std::deque<ScriptedRead> Reads;
std::vector<std::string> DeviceLog;
std::vector<std::string> DisplayLog;
int Handles[8];
int NextHandle = 0;
int OpenCount = 0;

std::string HandleName(HidDeviceHandle h) { return h ? "h" + std::to_string(static_cast<int*>(h) - Handles) : "null"; }

std::int32_t FakeIsPresent(std::int32_t product, std::int32_t vendor, std::int32_t version, std::int32_t index) {
  EXPECT_EQ(product, 0x0802);
  EXPECT_EQ(vendor, 0x2015);
  EXPECT_EQ(version, -1);
  EXPECT_EQ(index, 0);
  ++PresenceLooks;
  if (!Presence.empty()) {
    LastPresence = Presence.front();
    Presence.pop_front();
  }
  return LastPresence;
}

HidDeviceHandle FakeOpen(std::int32_t product, std::int32_t vendor, std::int32_t version, std::int32_t index) {
  EXPECT_EQ(product, 0x0802);
  EXPECT_EQ(vendor, 0x2015);
  EXPECT_EQ(version, -1);
  EXPECT_EQ(index, 0);
  const bool ok = OpenSucceeds.empty() || OpenSucceeds.front();
  if (!OpenSucceeds.empty()) OpenSucceeds.pop_front();
  HidDeviceHandle h = ok ? &Handles[NextHandle++] : nullptr;
  if (h) ++OpenCount;
  DeviceLog.push_back("open " + HandleName(h));
  return h;
}

std::int32_t FakeRead(HidDeviceHandle h, std::uint8_t* buffer, std::int32_t length) {
  DeviceLog.push_back("read " + HandleName(h));
  EXPECT_EQ(length, 9);
  for (int i = 0; i < length; ++i) EXPECT_EQ(buffer[i], 0) << "buffer not zeroed at " << i;
  if (Reads.empty()) return 0;
  const ScriptedRead r = Reads.front();
  Reads.pop_front();
  const auto p = static_cast<std::uint32_t>(r.Pascals);
  const auto t = static_cast<std::uint16_t>(r.Tenths);
  const std::array<std::uint8_t, 9> bytes = {0,
                                             static_cast<std::uint8_t>(t),
                                             static_cast<std::uint8_t>(t >> 8),
                                             static_cast<std::uint8_t>(p),
                                             static_cast<std::uint8_t>(p >> 8),
                                             static_cast<std::uint8_t>(p >> 16),
                                             static_cast<std::uint8_t>(p >> 24),
                                             0,
                                             0};
  for (int i = 0; i < 9; ++i) buffer[i] = bytes[static_cast<std::size_t>(i)];
  return r.Result;
}

std::int32_t FakeClose(HidDeviceHandle h) {
  DeviceLog.push_back("close " + HandleName(h));
  if (h) --OpenCount;
  return h ? 1 : 0;
}

void RecordText(std::int32_t field, const UiChar* text) {
  DisplayLog.push_back("text " + std::to_string(field) + " " + Utf8(text));
}
void RecordIcon(std::int32_t slot) { DisplayLog.push_back("icon " + std::to_string(slot)); }
void RecordTooltip(StatusTip tip, const UiChar* text) {
  DisplayLog.push_back(std::string("tip ") + TipName(tip) + ": " + Utf8(text));
}

const DeviceAccess FakeDevice = {FakeIsPresent, FakeOpen, FakeRead, FakeClose};
const MonitorDisplay RecordingDisplay = {RecordText, RecordIcon, RecordTooltip};

using Log = std::vector<std::string>;

class PollCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    Presence.clear();
    LastPresence = 0;
    PresenceLooks = 0;
    OpenSucceeds.clear();
    Reads.clear();
    DeviceLog.clear();
    DisplayLog.clear();
    NextHandle = 0;
    OpenCount = 0;
    StartMonitor(FakeDevice, RecordingDisplay);
  }
  void TearDown() override {
    ShowSeaLevelPressure(std::nullopt);
    SetPressureOffset(0);
  }
  // Runs one poll and returns what it showed.
  static Log Poll(std::int32_t present) {
    DisplayLog.clear();
    Presence.push_back(present);
    PollDevice();
    return DisplayLog;
  }
};

const Log Connect = {"icon 1", "tip connected: Устройство подключено"};
const Log Disconnect = {"icon 0",  "tip disconnected: Устройство не подключено", "text 1 ", "text 4 ", "text 7 ",
                        "text 10 "};
const Log Values100000 = {"text 1 750.0", "text 4 1000.0", "text 7 110.9", "text 10 23.5"};

Log Join(std::initializer_list<Log> parts) {
  Log all;
  for (const Log& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(PollCycle, StartStateIsDisconnected) {
  EXPECT_EQ(DevicePresent, 0);
  EXPECT_EQ(DeviceHandle, nullptr);
  EXPECT_EQ(DisplayedIcon, 0);
  EXPECT_EQ(Poll(0), Log{});
  EXPECT_TRUE(DeviceLog.empty());
}

TEST_F(PollCycle, ConnectReadsInTheSamePollAndShowsTheTendency) {
  Reads.push_back({1, 100000, 235});
  EXPECT_EQ(Poll(1), Join({Connect, Values100000, {"icon 3", "tip partly_cloudy: Малооблачно"}}));
  EXPECT_EQ(DeviceLog, (Log{"open h0", "read h0"}));
  EXPECT_EQ(DisplayedIcon, 3);

  // Same tendency: all four fields again, no picture or tooltip.
  Reads.push_back({1, 100000, 236});
  EXPECT_EQ(Poll(1), (Log{"text 1 750.0", "text 4 1000.0", "text 7 110.9", "text 10 23.6"}));
  // A change of tendency moves the picture.
  Reads.push_back({1, 98000, 236});
  EXPECT_EQ(Poll(1), (Log{"text 1 735.0", "text 4 980.0", "text 7 280.6", "text 10 23.6", "icon 5",
                          "tip rain_likely: Облачно, возможны осадки"}));
  EXPECT_EQ(DeviceLog, (Log{"open h0", "read h0", "read h0", "read h0"}));
}

TEST_F(PollCycle, FailedReadsChangeNothingOnScreenAndReopen) {
  Reads.push_back({1, 100000, 235});
  Poll(1);
  for (const std::int32_t failure : {0, -1, 2, 9}) {
    Reads.push_back({failure, 98000, 0});
    EXPECT_EQ(Poll(1), Log{}) << failure;
    EXPECT_EQ(DeviceHandle, nullptr) << failure;
    EXPECT_EQ(OpenCount, 0) << failure;
  }
  EXPECT_EQ(DisplayedIcon, 3);
  EXPECT_EQ(DevicePresent, 1);
  // Each failed read gives its handle up; the next poll opens a new one.
  EXPECT_EQ(DeviceLog, (Log{"open h0", "read h0", "read h0", "close h0", "open h1", "read h1", "close h1", "open h2",
                            "read h2", "close h2", "open h3", "read h3", "close h3"}));
}

TEST_F(PollCycle, FailedFirstReadKeepsTheBluePlug) {
  Reads.push_back({0, 0, 0});
  EXPECT_EQ(Poll(1), Connect);
  EXPECT_EQ(DisplayedIcon, 1);
  Reads.push_back({1, 100000, 235});
  EXPECT_EQ(Poll(1), Join({Values100000, {"icon 3", "tip partly_cloudy: Малооблачно"}}));
  EXPECT_EQ(DeviceLog, (Log{"open h0", "read h0", "close h0", "open h1", "read h1"}));
}

TEST_F(PollCycle, DisconnectClosesAndEmptiesTheFieldsInOrder) {
  Reads.push_back({1, 100000, 235});
  Poll(1);
  EXPECT_EQ(Poll(0), Disconnect);
  EXPECT_EQ(DeviceLog, (Log{"open h0", "read h0", "close h0"}));
  EXPECT_EQ(DeviceHandle, nullptr);
  EXPECT_EQ(DisplayedIcon, 0);
  EXPECT_EQ(OpenCount, 0);
  EXPECT_EQ(Poll(0), Log{});
}

TEST_F(PollCycle, ReconnectWithTheSameTendencyShowsItAgain) {
  Reads.push_back({1, 100000, 235});
  Poll(1);
  Poll(0);
  Reads.push_back({1, 100000, 235});
  EXPECT_EQ(Poll(1), Join({Connect, Values100000, {"icon 3", "tip partly_cloudy: Малооблачно"}}));
  EXPECT_EQ(DeviceLog, (Log{"open h0", "read h0", "close h0", "open h1", "read h1"}));
}

TEST_F(PollCycle, ReplugBetweenPollsSwapsTheDeadHandleForANewOne) {
  Reads.push_back({1, 100000, 235});
  Poll(1);
  // The barometer came back unseen: the old handle's read fails, the window
  // keeps the last readings for that one poll...
  Reads.push_back({0, 0, 0});
  EXPECT_EQ(Poll(1), Log{});
  // ...and the next poll reads the new device through a new handle.
  Reads.push_back({1, 98000, 236});
  EXPECT_EQ(Poll(1), (Log{"text 1 735.0", "text 4 980.0", "text 7 280.6", "text 10 23.6", "icon 5",
                          "tip rain_likely: Облачно, возможны осадки"}));
  EXPECT_EQ(DeviceLog, (Log{"open h0", "read h0", "read h0", "close h0", "open h1", "read h1"}));
  EXPECT_EQ(OpenCount, 1);
}

TEST_F(PollCycle, FailedOpenIsRetriedWhileThePlugStaysBlue) {
  OpenSucceeds = {false, false, true};
  EXPECT_EQ(Poll(1), Connect);
  EXPECT_EQ(DeviceHandle, nullptr);
  EXPECT_EQ(DevicePresent, 1);
  EXPECT_EQ(Poll(1), Log{});
  Reads.push_back({1, 100000, 235});
  EXPECT_EQ(Poll(1), Join({Values100000, {"icon 3", "tip partly_cloudy: Малооблачно"}}));
  EXPECT_EQ(DeviceLog, (Log{"open null", "open null", "open h0", "read h0"}));
}

// Unplugged between the look that found it and its open: absent, never a
// barometer that cannot be opened, and the plug stays grey.
TEST_F(PollCycle, UnplugDuringTheOpenIsAbsent) {
  OpenSucceeds = {false};
  Presence = {1, 0};
  EXPECT_EQ(PollConnection().Outcome, PollOutcome::Absent);
  EXPECT_EQ(DevicePresent, 0);
  EXPECT_EQ(DisplayLog, Log{});
  EXPECT_EQ(PresenceLooks, 2);
}

// A failed open of a barometer that is still there stays one that cannot be
// opened; unplugged at its next open, it leaves as any barometer does.
TEST_F(PollCycle, FailedOpenLooksOnceMore) {
  OpenSucceeds = {false, false};
  Presence = {1, 1};
  EXPECT_EQ(PollConnection().Outcome, PollOutcome::CannotOpen);
  EXPECT_EQ(DisplayLog, Connect);
  EXPECT_EQ(PresenceLooks, 2);
  DisplayLog.clear();
  Presence = {1, 0};
  EXPECT_EQ(PollConnection().Outcome, PollOutcome::Absent);
  EXPECT_EQ(DisplayLog, Disconnect);
  EXPECT_EQ(DevicePresent, 0);
  EXPECT_EQ(DeviceLog, (Log{"open null", "open null", "close null"}));
  EXPECT_EQ(PresenceLooks, 4);
}

TEST_F(PollCycle, UnplugAfterFailedOpenClosesNothing) {
  OpenSucceeds = {false};
  Poll(1);
  EXPECT_EQ(Poll(0), Disconnect);
  EXPECT_EQ(DeviceLog, (Log{"open null", "close null"}));
  EXPECT_EQ(OpenCount, 0);
}

}  // namespace

TEST_F(PollCycle, WithAnElevationThePressureRowsAndThePictureAreAtSeaLevel) {
  // 98000 Pa at 300 m, by bc: 98000 / (1 - 300/44330)^(1/0.190294) = 101560.16 Pa,
  // 761.742 mmHg: the sun behind a cloud instead of the rain cloud.
  ShowSeaLevelPressure(300.0);
  Reads.push_back({1, 98000, 236});
  EXPECT_EQ(Poll(1), Join({Connect,
                           {"text 1 761.7", "text 4 1015.6", "text 7 280.6", "text 10 23.6", "icon 3",
                            "tip partly_cloudy: Малооблачно (давление на уровне моря)"}}));
  // 98594 Pa: 766.4 mmHg at sea level, the same picture, so no new tooltip.
  Reads.push_back({1, 98594, 236});
  EXPECT_EQ(Poll(1), (Log{"text 1 766.4", "text 4 1021.8", "text 7 229.9", "text 10 23.6"}));

  // Without it, as ever.
  ShowSeaLevelPressure(std::nullopt);
  Reads.push_back({1, 98000, 236});
  EXPECT_EQ(Poll(1), (Log{"text 1 735.0", "text 4 980.0", "text 7 280.6", "text 10 23.6", "icon 5",
                          "tip rain_likely: Облачно, возможны осадки"}));
}

TEST_F(PollCycle, AnOffsetCorrectsEveryValueAndTheTooltipNamesIt) {
  // 99920 Pa read, 0.8 hPa up: the window shows 100000 Pa's values, and the
  // picture is chosen from them.
  SetPressureOffset(80);
  Reads.push_back({1, 99920, 235});
  EXPECT_EQ(Poll(1), Join({Connect, Values100000, {"icon 3", "tip partly_cloudy: Малооблачно (поправка +0.8 гПа)"}}));
  // With the sea level too, the tooltip names both; each case from the start,
  // so its picture and tooltip are shown afresh.
  StartMonitor(FakeDevice, RecordingDisplay);
  ShowSeaLevelPressure(300.0);
  Reads.push_back({1, 97920, 236});
  EXPECT_EQ(Poll(1), Join({Connect,
                           {"text 1 761.7", "text 4 1015.6", "text 7 280.6", "text 10 23.6", "icon 3",
                            "tip partly_cloudy: Малооблачно (давление на уровне моря) (поправка +0.8 гПа)"}}));
  // Down by 1.25 hPa.
  StartMonitor(FakeDevice, RecordingDisplay);
  ShowSeaLevelPressure(std::nullopt);
  SetPressureOffset(-125);
  Reads.push_back({1, 100125, 235});
  EXPECT_EQ(Poll(1), Join({Connect, Values100000, {"icon 3", "tip partly_cloudy: Малооблачно (поправка -1.25 гПа)"}}));
}
