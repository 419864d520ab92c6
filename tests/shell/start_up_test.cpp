// The shared start-up and shutdown order, over a scripted window and device
// platform: what runs when, and what is released on the way out.
#include "shell/start_up.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hid/hid_device.h"
#include "monitor/icon_slot.h"
#include "shell/status_icons.h"
#include "tests/hid/fake_hid_platform.h"
#ifdef _WIN32
#include <windows.h>
#else
#include "hid/hid_platform_linux.h"
#endif

namespace {

using Log = std::vector<std::string>;
Log Calls;
bool WindowCreated = true;
FakeHidPlatform* Platform = nullptr;

bool IconsLoaded() { return StatusIcons[IconDisconnected] != nullptr; }

bool HidBound() {
#ifdef _WIN32
  return GetModuleHandleW(L"hid.dll") != nullptr;
#else
  return HidapiStarted();
#endif
}

// Each step notes whether the icons are loaded and the HID library is bound at that moment.
void Note(const char* step) {
  Calls.push_back(std::string(step) + (IconsLoaded() ? " icons" : "") + (HidBound() ? " bound" : ""));
}

// A poll shows itself by the device lookup it makes.
void NotePolls() {
  for (const std::string& line : Platform->Log) {
    if (line == "set") Calls.push_back("poll");
  }
  Platform->Log.clear();
}

int Create() {
  Note("create");
  return WindowCreated ? 1 : 0;
}
void Arm() {
  NotePolls();
  Note("arm");
}
void Loop() { Note("loop"); }
void Destroy() {
  NotePolls();
  Note("destroy");
}
const ShellWindow Window = {Create, Arm, Loop, Destroy};

void SetText(std::int32_t field, const UiChar*) { Calls.push_back("text " + std::to_string(field)); }
void ShowIcon(std::int32_t slot) {
  NotePolls();
  Calls.push_back("icon " + std::to_string(slot));
}
void SetTooltip(StatusTip, const UiChar*) { Calls.push_back("tooltip"); }
const MonitorDisplay Display = {SetText, ShowIcon, SetTooltip};

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    ASSERT_EQ(GetModuleHandleW(L"hid.dll"), nullptr) << "already loaded, so nothing to watch";
#endif
    Calls.clear();
    WindowCreated = true;
    Fake = &fake;
    Platform = &fake;
    SetHidPlatform(&fake.Platform);
  }
  void TearDown() override {
    SetHidPlatform(nullptr);
    Fake = nullptr;
    Platform = nullptr;
  }
  FakeHidPlatform fake;
};

TEST_F(StartUp, RunsEveryStepInOrderAndReleasesEverything) {
  EXPECT_EQ(RunMonitor(Window, Display), 0);
  // Icons and the HID library come before the window; the grey plug and the
  // first poll before the timer; the library goes before the window, the
  // icons after it.
  EXPECT_EQ(Calls,
            (Log{"create icons bound", "icon 0", "poll", "arm icons bound", "loop icons bound", "destroy icons"}));
  EXPECT_FALSE(IconsLoaded());
  EXPECT_FALSE(HidBound());
}

TEST_F(StartUp, WithoutAWindowReleasesWhatWasBoundAndEnds) {
  WindowCreated = false;
  EXPECT_EQ(RunMonitor(Window, Display), 0);
  EXPECT_EQ(Calls, (Log{"create icons bound", "destroy icons"}));
  EXPECT_FALSE(IconsLoaded());
  EXPECT_FALSE(HidBound());
}

}  // namespace
