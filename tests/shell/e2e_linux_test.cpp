// The Linux program end to end: the real executable on a private X server,
// with the simulated hidapi preloaded. What it shows is checked in screenshots
// against drawings made here with FLTK on the same server: the same text in
// the same font at the same place gives the same pixels, and any other text
// does not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>

#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/icon_slot.h"
#include "monitor/texts.h"
#include "shell/main_window_linux.h"
#include "shell/status_icons.h"
#include "shell/window_layout.h"
#include "tests/expected_look.h"
#include "tests/log/log_test_support.h"
#include "tests/shell/window_reference_linux.h"
#include "tests/shell/window_screen_linux.h"
#include "tests/shell/x_session_linux.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An odd screen size, so the centring must round down on both axes.
constexpr int ScreenWidth = 1025;
constexpr int ScreenHeight = 769;

XSession* Session = nullptr;

std::string DeviceText(const char* report, const char* extra = "") {
  return std::string("vendor 2015\nproduct 0802\nversion 0100\nreport ") + report + "\n" + extra;
}

std::vector<std::string> TraceLines(const fs::path& trace) {
  std::ifstream in(trace);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int CountCalls(const fs::path& trace, const std::string& function) {
  int count = 0;
  for (const std::string& line : TraceLines(trace))
    if (line.rfind(function + " ", 0) == 0) ++count;
  return count;
}

// One run of the program, its simulated-device folder and its call trace.
class ProgramRun {
 public:
  explicit ProgramRun(const std::string& stopAtReads = "") {
    Folder = fs::temp_directory_path() / ("barometer-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++Runs));
    fs::remove_all(Folder);
    fs::create_directories(Folder / "devices");
    StopAtReads = stopAtReads;
  }
  ~ProgramRun() {
    if (Pid > 0 && !Ended) {
      kill(Pid, SIGKILL);
      kill(Pid, SIGCONT);
      waitpid(Pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }

  fs::path Trace() const { return Folder / "trace"; }

  void Plug(const std::string& name, const std::string& text) const {
    const fs::path temporary = Folder / (name + ".tmp");
    std::ofstream(temporary) << text;
    fs::rename(temporary, Folder / "devices" / name);
  }
  void Unplug(const std::string& name) const { fs::remove(Folder / "devices" / name); }

  fs::path Home() const { return Folder; }

  std::vector<std::string> Arguments;  // after the program's name

  // The program with its Arguments and these options, and these settings
  // besides the simulator's.
  void Start(const std::vector<std::string>& options = {}, const std::vector<std::string>& more = {}) {
    std::vector<std::string> settings = {std::string("LD_PRELOAD=") + BAROMETER_SIM_LIBRARY,
                                         "BAROMETER_SIM_DIR=" + (Folder / "devices").string(),
                                         "BAROMETER_SIM_TRACE=" + Trace().string()};
    if (!StopAtReads.empty()) settings.push_back("BAROMETER_SIM_STOP_AT_READS=" + StopAtReads);
    settings.insert(settings.end(), more.begin(), more.end());
    std::vector<std::string> argv = {BAROMETER_PROGRAM};
    argv.insert(argv.end(), Arguments.begin(), Arguments.end());
    argv.insert(argv.end(), options.begin(), options.end());
    Pid = StartOnDisplay(*Session, argv, settings);
  }

  // Waits until the program has stopped itself in the simulator.
  bool WaitStopped() {
    return WaitUntil([&] {
             int status = 0;
             const pid_t got = waitpid(Pid, &status, WNOHANG | WUNTRACED);
             if (got == Pid && WIFSTOPPED(status)) return true;
             if (got == Pid) NoteEnd(status);
             return Ended;
           }) &&
           !Ended;
  }
  void Continue() const { kill(Pid, SIGCONT); }

  // The exit code once the program has ended, or -1 while it runs.
  int WaitExit(std::chrono::milliseconds limit) {
    WaitUntil(
        [&] {
          int status = 0;
          if (waitpid(Pid, &status, WNOHANG) == Pid) NoteEnd(status);
          return Ended;
        },
        limit);
    return Ended ? ExitCode : -1;
  }
  bool StillRunning() { return WaitExit(0ms) == -1; }

  Window WaitForWindow() const {
    std::optional<Window> window;
    WaitUntil([&] { return (window = Session->FindWindowTitled(Expected::Title)).has_value(); });
    return window.value_or(0);
  }

  // Waits until the window shows the expected screen; the mismatch if not.
  std::string WaitForScreen(Window window, const WindowShows& expected, bool withLabels = false) const {
    std::string mismatch;
    WaitUntil(
        [&] { return (mismatch = ScreenMismatch(Session->CaptureWindow(window), expected, withLabels)).empty(); });
    return mismatch;
  }

  bool WaitForCalls(const std::string& function, int count) const {
    return WaitUntil([&] { return CountCalls(Trace(), function) >= count; });
  }

 private:
  void NoteEnd(int status) {
    Ended = true;
    ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  static inline int Runs = 0;
  fs::path Folder;
  std::string StopAtReads;
  pid_t Pid = -1;
  bool Ended = false;
  int ExitCode = -1;
};

// A window of this process that has the given text drawn somewhere in it,
// as the tooltip draws it; 0 when none shows up in time.
std::optional<Window> WaitForTooltip(const UiChar* text, Window mainWindow) {
  fl_font(Fl_Tooltip::font(), Fl_Tooltip::size());
  int w = 0, h = 0;
  fl_measure(text, w, h, 0);
  const Pixels wanted = RenderReference(w, h, [&] {
    fl_color(Fl_Tooltip::color());
    fl_rectf(0, 0, w, h);
    fl_font(Fl_Tooltip::font(), Fl_Tooltip::size());
    fl_color(Fl_Tooltip::textcolor());
    fl_draw(text, 0, 0, w, h, FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr, 0);
  });
  std::optional<Window> found;
  WaitUntil([&] {
    for (const Window window : Session->TopLevelWindows()) {
      const WindowPlace place = Session->Place(window);
      if (window == mainWindow || !place.Viewable || !place.OverrideRedirect) continue;
      if (place.Width < w || place.Height < h) continue;
      const Pixels tip = Session->CaptureWindow(window);
      for (int y = 0; y + h <= tip.Height; ++y)
        for (int x = 0; x + w <= tip.Width; ++x)
          if (CountDifferences(tip.Crop(x, y, w, h), wanted, 0) == 0) return (found = window).has_value();
    }
    return false;
  });
  return found;
}

void PointAtView(Window window) {
  const WindowPlace place = Session->Place(window);
  Session->MovePointer(place.X + ViewX + 12, place.Y + ViewY + 12);
}

class LinuxProgram : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Session = new XSession(ScreenWidth, ScreenHeight);
    ASSERT_TRUE(Session->Ready()) << "Xvfb did not start";
    LoadStatusIcons();
    // The programs started here inherit this environment: no desktop scale.
    unsetenv("GDK_SCALE");
  }
  static void TearDownTestSuite() {
    FreeStatusIcons();
    delete Session;
    Session = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(Session && Session->Ready());
    // Away from the window, so no tooltip covers what the tests look at.
    Session->MovePointer(0, 0);
  }
};

TEST_F(LinuxProgram, WindowHasItsTitleFixedSizeCentredPlaceAndIcon) {
  ProgramRun run;
  run.Start();
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(Session->Title(window), Expected::Title);

  const WindowPlace place = Session->Place(window);
  EXPECT_EQ(place.Width, Expected::ClientWidth);
  EXPECT_EQ(place.Height, Expected::ClientHeight);
  const Expected::Centring& centring = Expected::CentringCases[0];
  ASSERT_EQ(ScreenWidth, centring.ScreenWidth);
  ASSERT_EQ(ScreenHeight, centring.ScreenHeight);
  EXPECT_EQ(place.X, centring.Left);
  EXPECT_EQ(place.Y, centring.Top);

  // Equal least and greatest sizes: window managers offer no resizing and
  // no maximising.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(Session->X(), window, &hints, &supplied));
  ASSERT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
  EXPECT_EQ(hints.min_width, Expected::ClientWidth);
  EXPECT_EQ(hints.max_width, Expected::ClientWidth);
  EXPECT_EQ(hints.min_height, Expected::ClientHeight);
  EXPECT_EQ(hints.max_height, Expected::ClientHeight);

  XClassHint wmClass{};
  ASSERT_TRUE(XGetClassHint(Session->X(), window, &wmClass));
  EXPECT_STREQ(wmClass.res_name, "usb-barometer");
  XFree(wmClass.res_name);
  XFree(wmClass.res_class);

  // The program's own picture, as width, height and straight ARGB pixels.
  const std::unique_ptr<Fl_RGB_Image> icon{DecodeIconContainer(ProgramIconContainer)};
  ASSERT_TRUE(icon);
  const std::vector<long> property = Session->CardinalProperty(window, "_NET_WM_ICON");
  ASSERT_EQ(property.size(), 2u + 32u * 32u);
  EXPECT_EQ(property[0], 32);
  EXPECT_EQ(property[1], 32);
  int differences = 0;
  const int stride = icon->ld() ? icon->ld() : icon->w() * icon->d();
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uchar* p = icon->array + y * stride + x * 4;
      const unsigned long argb = static_cast<unsigned long>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
      // Xlib hands 32-bit items over in longs; only the low 32 bits count.
      if ((static_cast<unsigned long>(property[2 + y * 32 + x]) & 0xFFFFFFFFul) != argb) ++differences;
    }
  }
  EXPECT_EQ(differences, 0);
}

// On screens smaller than the window on one axis or both, the window lands
// at 0 on that axis and is centred on the other.
TEST_F(LinuxProgram, OnSmallScreensTheOriginIsClampedAtZero) {
  int tried = 0;
  for (const Expected::Centring& c : Expected::CentringCases) {
    if (c.WindowWidth != Expected::ClientWidth || c.WindowHeight != Expected::ClientHeight) continue;
    if (c.ScreenWidth >= c.WindowWidth && c.ScreenHeight >= c.WindowHeight) continue;
    SCOPED_TRACE(std::to_string(c.ScreenWidth) + " x " + std::to_string(c.ScreenHeight));
    ++tried;
    const XSession small(c.ScreenWidth, c.ScreenHeight, XSession::Fltk::Apart);
    ASSERT_TRUE(small.Ready());
    const pid_t pid = StartOnDisplay(small, {BAROMETER_PROGRAM}, {"LD_PRELOAD=" BAROMETER_SIM_LIBRARY});
    ASSERT_GT(pid, 0);
    std::optional<Window> window;
    WaitUntil([&] { return (window = small.FindWindowTitled(Expected::Title)).has_value(); });
    if (window) {
      // Mapped at its place: no window manager moves it.
      WaitUntil([&] { return small.Place(*window).Viewable; });
      const WindowPlace place = small.Place(*window);
      EXPECT_EQ(place.X, c.Left);
      EXPECT_EQ(place.Y, c.Top);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(window.has_value());
  }
  EXPECT_EQ(tried, 3);
}

TEST_F(LinuxProgram, WithoutDeviceShowsGreyPlugEmptyFieldsAndEveryLabel) {
  ProgramRun run;
  run.Start();
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  // Two looks for the device: the one at start and at least one tick.
  ASSERT_TRUE(run.WaitForCalls("hid_enumerate", 2));
  EXPECT_EQ(run.WaitForScreen(window, NoDevice, true), "");

  // The sunken edge: dark at the top and left, light at the bottom and right.
  const Pixels shot = Session->CaptureWindow(window);
  const Expected::Control& field = Expected::Controls[1];
  const auto grey = [](std::uint32_t p) { return ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3; };
  const unsigned bg = grey(Background());
  EXPECT_LT(grey(shot.At(field.X + 10, field.Y)), bg);
  EXPECT_LT(grey(shot.At(field.X, field.Y + 8)), bg);
  EXPECT_GT(grey(shot.At(field.X + 10, field.Y + field.Height - 1)), bg);
  EXPECT_GT(grey(shot.At(field.X + field.Width - 1, field.Y + 8)), bg);
  // Inside the edge, the window's own colour.
  EXPECT_EQ(shot.At(field.X + 20, field.Y + 8), Background());
  EXPECT_EQ(shot.At(2, 2), Background());
}

TEST_F(LinuxProgram, PluggedAtStartShowsReadingBeforeFirstTick) {
  ProgramRun run("1,2");
  run.Plug("20-barometer.dev", DeviceText(Clear.Report));
  run.Start();

  // Stopped in the first read: nothing has been drawn yet, so the read came
  // before the event loop's first turn.
  ASSERT_TRUE(run.WaitStopped());
  if (const auto early = Session->FindWindowTitled(Expected::Title)) {
    const Expected::Control& caption = Expected::Controls[0];
    const Pixels reference = LabelReference(caption);
    EXPECT_NE(
        CountDifferences(Session->CaptureWindow(*early).Crop(caption.X, caption.Y, reference.Width, caption.Height),
                         reference, 0),
        0);
  }
  run.Continue();

  // Stopped in the second read, the first tick's: the reading is on screen.
  ASSERT_TRUE(run.WaitStopped());
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(run.WaitForScreen(window, Showing(Clear), true), "");
  run.Continue();
}

TEST_F(LinuxProgram, PictureGrowsAndShrinksWithoutRemains) {
  ProgramRun run;
  run.Plug("20-barometer.dev", DeviceText(PartlyCloudy.Report));
  run.Start();
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  // 24 x 24, then the 32 x 32 clouds, then 24 x 24 again with plain strips
  // where the clouds were, and once more the other way round.
  for (const Reading* r : {&PartlyCloudy, &Cloudy, &RainLikely, &Cloudy, &Clear}) {
    run.Plug("20-barometer.dev", DeviceText(r->Report));
    EXPECT_EQ(run.WaitForScreen(window, Showing(*r)), "") << "after " << r->Texts[0];
  }
}

TEST_F(LinuxProgram, UnplugEmptiesFieldsAndShowsGreyPlug) {
  ProgramRun run;
  run.Plug("20-barometer.dev", DeviceText(Cloudy.Report));
  run.Start();
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_EQ(run.WaitForScreen(window, Showing(Cloudy)), "");
  run.Unplug("20-barometer.dev");
  EXPECT_EQ(run.WaitForScreen(window, NoDevice), "");
  // Plugged in again: the same reading and picture come back.
  run.Plug("20-barometer.dev", DeviceText(Cloudy.Report));
  EXPECT_EQ(run.WaitForScreen(window, Showing(Cloudy)), "");
}

TEST_F(LinuxProgram, FailingReadsKeepTheLastReading) {
  ProgramRun run;
  run.Plug("20-barometer.dev", DeviceText(Clear.Report));
  run.Start();
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_EQ(run.WaitForScreen(window, Showing(Clear)), "");

  const int readsBefore = CountCalls(run.Trace(), "hid_get_feature_report");
  run.Plug("20-barometer.dev", DeviceText(RainLikely.Report, "feature read fails\n"));
  ASSERT_TRUE(run.WaitForCalls("hid_get_feature_report", readsBefore + 2));
  EXPECT_EQ(ScreenMismatch(Session->CaptureWindow(window), Showing(Clear)), "");

  // Reads that work again bring the new reading.
  run.Plug("20-barometer.dev", DeviceText(RainLikely.Report));
  EXPECT_EQ(run.WaitForScreen(window, Showing(RainLikely)), "");
}

// Pulled out and plugged in again between two polls: presence never changes,
// the old handle's reads fail for good, and the new device, under the next
// hidraw node while the old one is still held, brings its readings.
TEST_F(LinuxProgram, ReplugBetweenPollsBringsTheNewReadings) {
  ProgramRun run;
  run.Plug("20-barometer.dev", DeviceText(Clear.Report));
  run.Start();
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_EQ(run.WaitForScreen(window, Showing(Clear)), "");
  run.Plug("20-barometer.dev", DeviceText(RainLikely.Report));
  EXPECT_EQ(run.WaitForScreen(window, Showing(RainLikely)), "");
  // Once more: the first node is free again by now.
  run.Plug("20-barometer.dev", DeviceText(Cloudy.Report));
  EXPECT_EQ(run.WaitForScreen(window, Showing(Cloudy)), "");

  std::vector<std::string> opens;
  int deadReads = 0;
  for (const std::string& line : TraceLines(run.Trace())) {
    if (line.rfind("hid_open_path ", 0) == 0) opens.push_back(line.substr(14));
    deadReads += line == "hid_get_feature_report 20-barometer.dev ENODEV";
  }
  EXPECT_EQ(opens, (std::vector<std::string>{"hidraw0", "hidraw1", "hidraw0"}));
  EXPECT_EQ(deadReads, 2) << "one failed read on each old handle, which is then let go";
}

TEST_F(LinuxProgram, ConnectedWithoutReadingShowsBluePlug) {
  ProgramRun run;
  run.Plug("20-barometer.dev", DeviceText(Clear.Report, "feature read fails\n"));
  run.Start();
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(run.WaitForCalls("hid_get_feature_report", 2));
  EXPECT_EQ(run.WaitForScreen(window, {{"", "", "", ""}, IconConnected}), "");
}

TEST_F(LinuxProgram, WidestReadingsFitTheFields) {
  ProgramRun run;
  run.Plug("20-barometer.dev", DeviceText(Highest.Report));
  run.Start();
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(run.WaitForScreen(window, Showing(Highest)), "");
  for (const char* text : Highest.Texts) {
    fl_font(ControlFont, ValueTextSize(text));
    EXPECT_LE(fl_width(text), 40.0) << text;
  }
}

// A desktop at 192 dpi (as xrdb sets it at log-in) gets the window twice as
// large, with its texts at 20 pixels and the pictures painted at 48.
TEST_F(LinuxProgram, DesktopAtTwiceTheDpiGetsTheWindowAtScaleTwo) {
  const std::string load = "echo 'Xft.dpi: 192' | xrdb -nocpp -display " + Session->Name() + " -load";
  ASSERT_EQ(std::system(load.c_str()), 0);
  ProgramRun run;
  run.Plug("20-barometer.dev", DeviceText(Clear.Report));
  run.Start();
  std::optional<Window> window;
  WaitUntil([&] {
    window = Session->FindWindowTitled(Expected::Title);
    return window && Session->Place(*window).Width == 448;
  });
  const std::string clear = "xrdb -display " + Session->Name() + " -remove";
  ASSERT_EQ(std::system(clear.c_str()), 0);
  ASSERT_TRUE(window.has_value());
  const WindowPlace place = Session->Place(*window);
  EXPECT_EQ(place.Width, 448);
  EXPECT_EQ(place.Height, 232);
  EXPECT_EQ(place.X, (ScreenWidth - 448) / 2);
  EXPECT_EQ(place.Y, (ScreenHeight - 232) / 2);

  // The hPa field, at (116, 40, 44, 16) times two.
  const Pixels field = RenderReference(88, 32, [] { window_reference::DrawField("1030.0", 0, 0, 88, 32, 20, 2, 4); });
  const std::unique_ptr<Fl_RGB_Image> sun{DecodeIconContainer(ScaledPictureSets[1].Icons[IconClear])};
  ASSERT_TRUE(sun);
  ASSERT_EQ(sun->w(), 48);
  Pixels picture{48, 48, std::vector<std::uint32_t>(48 * 48, 0)};
  window_reference::BlendOver(picture, 0, 0, reinterpret_cast<const unsigned char*>(sun->data()[0]), 48, 48);
  std::string fieldWhere, pictureWhere;
  const bool shown = WaitUntil([&] {
    const Pixels shot = Session->CaptureWindow(*window);
    return CountDifferences(shot.Crop(232, 80, 88, 32), field, 0, &fieldWhere) == 0 &&
           CountDifferences(shot.Crop(384, 160, 48, 48), picture, 1, &pictureWhere) == 0;
  });
  EXPECT_TRUE(shown) << "field: " << fieldWhere << "; picture: " << pictureWhere;
}

TEST_F(LinuxProgram, CloseRequestEndsWithExitCodeZero) {
  ProgramRun run;
  run.Plug("20-barometer.dev", DeviceText(Clear.Report));
  run.Start();
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_EQ(run.WaitForScreen(window, Showing(Clear)), "");
  Session->SendCloseRequest(window);
  EXPECT_EQ(run.WaitExit(10s), 0);
  // The HID library is let go on the way out.
  const std::vector<std::string> lines = TraceLines(run.Trace());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "hid_exit -");
}

TEST_F(LinuxProgram, EscapeDoesNotCloseTheWindow) {
  ProgramRun run;
  run.Start();
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  Session->Focus(window);
  const std::string key = "DISPLAY=" + Session->Name() + " xdotool key Escape";
  ASSERT_EQ(std::system(key.c_str()), 0);
  // The tooltip comes from events that follow the key, so once it shows the
  // key has been handled.
  PointAtView(window);
  EXPECT_TRUE(WaitForTooltip(Expected::NotConnected, window).has_value());
  EXPECT_TRUE(run.StillRunning());
  EXPECT_TRUE(Session->Place(window).Viewable);
  Session->MovePointer(0, 0);
  Session->SendCloseRequest(window);
  EXPECT_EQ(run.WaitExit(10s), 0);
}

TEST_F(LinuxProgram, WithAnElevationThePressureRowsArePressureAtSeaLevel) {
  // 98000 Pa at 300 m, by bc: 98000 / (1 - 300/44330)^(1/0.190294) = 101560.16 Pa,
  // 761.742 mmHg: the sun behind a cloud instead of the rain cloud of 735 mmHg.
  ProgramRun run;
  run.Arguments = {"--elevation", "300"};
  run.Plug("20-barometer.dev", DeviceText("00 eb 00 d0 7e 01 00 00 00"));
  run.Start();
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  const Expected::Reading seaLevel = {"sea level", "", {"761.7", "1015.6", "280.6", "23.5"}, 3, nullptr};
  EXPECT_EQ(run.WaitForScreen(window, Showing(seaLevel)), "");
  PointAtView(window);
  EXPECT_TRUE(WaitForTooltip("Малооблачно (давление на уровне моря)", window).has_value());
  Session->MovePointer(0, 0);

  // A height beyond the range ends the program with the usage code.
  ProgramRun wrong;
  wrong.Arguments = {"--elevation", "9001"};
  wrong.Start();
  EXPECT_EQ(wrong.WaitExit(5s), 2);
}

TEST_F(LinuxProgram, TooltipShowsStatusTextWhileAnotherWindowIsActive) {
  ProgramRun run;
  run.Plug("20-barometer.dev", DeviceText(PartlyCloudy.Report));
  run.Start();
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_EQ(run.WaitForScreen(window, Showing(PartlyCloudy)), "");
  const Window other = Session->MakeOtherWindow(0, 0, 100, 100);
  Session->Focus(other);
  PointAtView(window);
  EXPECT_TRUE(WaitForTooltip(Expected::PartlyCloudy, window).has_value());
  Session->MovePointer(0, 0);
  XDestroyWindow(Session->X(), other);
  XSync(Session->X(), False);
}

// Every text fits its control in the one font, and that font has real
// Cyrillic letters: tofu boxes would all look alike.
TEST_F(LinuxProgram, FontFitsEveryControlAndHasCyrillic) {
  fl_font(ControlFont, ControlFontSize);
  EXPECT_LE(fl_height(), 16);
  for (const Expected::Control& c : Expected::Controls) {
    if (c.Type == Expected::Kind::Label) {
      EXPECT_LE(fl_width(c.Text), c.Width) << c.Text;
    }
  }
  std::set<std::string> letters;
  std::vector<const char*> texts = {Expected::NotConnected, Expected::Connected, Expected::Clear,
                                    Expected::PartlyCloudy, Expected::Cloudy,    Expected::RainLikely};
  for (const Expected::Control& c : Expected::Controls) texts.push_back(c.Text);
  for (const char* text : texts) {
    for (const char* p = text; *p;) {
      const int length = fl_utf8len1(*p);
      if (static_cast<unsigned char>(*p) >= 0xD0 && static_cast<unsigned char>(*p) <= 0xD3)
        letters.insert(std::string(p, static_cast<std::size_t>(length)));
      p += length;
    }
  }
  ASSERT_GT(letters.size(), 20u);
  std::set<std::vector<std::uint32_t>> drawings;
  for (const std::string& letter : letters) {
    drawings.insert(RenderReference(16, 16, [&] {
                      FillBackground(16, 16);
                      fl_font(ControlFont, ControlFontSize);
                      fl_color(FL_BLACK);
                      fl_draw(letter.c_str(), 0, 0, 16, 16, FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr, 0);
                    }).Rgb);
  }
  EXPECT_EQ(drawings.size(), letters.size());
}

// Every hidapi function the program calls is one the simulator provides, so
// no call reaches the real library with a simulated device.
TEST_F(LinuxProgram, SimulatorCoversEveryHidapiCall) {
  const auto symbols = [](const std::string& command) {
    std::set<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
      std::istringstream words(line);
      std::string word, last;
      while (words >> word) last = word;
      if (last.rfind("hid_", 0) == 0) names.insert(last.substr(0, last.find('@')));
    }
    pclose(pipe);
    return names;
  };
  const std::set<std::string> used = symbols(std::string("nm -D --undefined-only ") + BAROMETER_PROGRAM);
  const std::set<std::string> provided = symbols(std::string("nm -D --defined-only ") + BAROMETER_SIM_LIBRARY);
  ASSERT_FALSE(used.empty()) << "the program does not call hidapi through the dynamic linker";
  for (const std::string& name : used) {
    EXPECT_TRUE(provided.count(name)) << name;
  }
}

// --- the menu on a right click ----------------------------------------------

// The user's folders of a fresh account inside the run's folder, and a
// stand-in xdg-open on PATH that notes what it is asked to open.
struct Desktop {
  fs::path Config, Temporary, Runtime, Opened;
  std::vector<std::string> Settings;
};

Desktop MakeDesktop(const ProgramRun& run) {
  const fs::path bin = run.Home() / "bin";
  Desktop d{run.Home() / "config", run.Home() / "tmp", run.Home() / "runtime", run.Home() / "opened", {}};
  fs::create_directories(d.Temporary);
  fs::create_directories(d.Runtime);
  fs::permissions(d.Runtime, fs::perms::owner_all);
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << d.Opened.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  d.Settings = {"XDG_CONFIG_HOME=" + d.Config.string(), "TMPDIR=" + d.Temporary.string(),
                "XDG_RUNTIME_DIR=" + d.Runtime.string(), "PATH=" + bin.string() + ":" + std::getenv("PATH")};
  return d;
}

void Xdotool(const std::string& arguments) {
  const std::string command = "DISPLAY=" + Session->Name() + " xdotool " + arguments;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The menu's window once it is up after a right click in the window.
std::optional<WindowPlace> OpenMenu(Window window) {
  const WindowPlace place = Session->Place(window);
  Xdotool("mousemove " + std::to_string(place.X + 60) + " " + std::to_string(place.Y + 30) + " click 3");
  std::optional<WindowPlace> menu;
  WaitUntil([&] {
    for (const Window w : Session->TopLevelWindows()) {
      const WindowPlace p = Session->Place(w);
      if (w != window && p.Viewable && p.OverrideRedirect && p.Height > 20) return (menu = p).has_value();
    }
    return false;
  });
  return menu;
}

// Clicks entry 0 (the barograph) or 1 (the login entry) of the open menu.
void ChooseEntry(const WindowPlace& menu, int entry) {
  Xdotool("mousemove " + std::to_string(menu.X + 30) + " " +
          std::to_string(menu.Y + menu.Height * (2 * entry + 1) / 4) + " click 1");
}

std::string FirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The cloudy reading's pressure is where the log's fall ends.
void WriteFallingLog(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path);
  out << plot_test::FallingLogText(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

std::size_t LineCount(const fs::path& path) {
  std::ifstream in(path);
  std::size_t count = 0;
  for (std::string line; std::getline(in, line);) ++count;
  return count;
}

TEST_F(LinuxProgram, MenuWritesTheLoginEntryWithTheWindowsOptionsAndRemovesIt) {
  ProgramRun run;
  run.Plug("20-barometer.dev", DeviceText(Cloudy.Report));
  const Desktop desktop = MakeDesktop(run);
  const fs::path log = run.Home() / "state" / "usb-barometer" / "barometer.csv";
  run.Start({"--log", log.string(), "--elevation", "300"}, desktop.Settings);
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(WaitUntil([&] { return LineCount(log) > 1; })) << "no row in the log";
  const fs::path entry = desktop.Config / "autostart" / "usb-barometer.desktop";

  std::optional<WindowPlace> menu = OpenMenu(window);
  ASSERT_TRUE(menu.has_value());
  const Pixels unchecked = Session->Capture(menu->X, menu->Y, menu->Width, menu->Height);
  ChooseEntry(*menu, 1);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(entry); }));
  const std::string validate = "desktop-file-validate '" + entry.string() + "'";
  EXPECT_EQ(std::system(validate.c_str()), 0);
  std::ifstream in(entry);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\nExec=" + fs::canonical(BAROMETER_PROGRAM).string() + " --log " + log.string() +
                      " --elevation 300\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);

  // Open again, the entry shows its check mark; chosen, the file goes.
  menu = OpenMenu(window);
  ASSERT_TRUE(menu.has_value());
  const Pixels checked = Session->Capture(menu->X, menu->Y, menu->Width, menu->Height);
  EXPECT_GT(CountDifferences(checked, unchecked, 0), 0) << "no check mark";
  ChooseEntry(*menu, 1);
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(entry); }));
  menu = OpenMenu(window);
  ASSERT_TRUE(menu.has_value());
  EXPECT_EQ(CountDifferences(Session->Capture(menu->X, menu->Y, menu->Width, menu->Height), unchecked, 0), 0);
  Xdotool("key Escape");
  // The window went on polling all along, and wrote its log.
  EXPECT_EQ(FirstLine(log), "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c");
  EXPECT_GT(LineCount(log), 1u);
}

// A log path the login entry cannot carry: the entry is not written, and a
// message box over the window says why.
TEST_F(LinuxProgram, MenuToggleThatFailsSaysWhyInAMessageBox) {
  ProgramRun run;
  const Desktop desktop = MakeDesktop(run);
  const fs::path log = run.Home() / "two\nlines.csv";
  run.Start({"--log", log.string()}, desktop.Settings);
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  const std::optional<WindowPlace> menu = OpenMenu(window);
  ASSERT_TRUE(menu.has_value());
  ChooseEntry(*menu, 1);
  std::optional<Window> box;
  ASSERT_TRUE(WaitUntil([&] {
    for (const Window w : Session->TopLevelWindows()) {
      const WindowPlace p = Session->Place(w);
      if (w != window && p.Viewable && !p.OverrideRedirect && Session->Title(w) == "USB барометр") box = w;
    }
    return box.has_value();
  })) << "no message box";
  EXPECT_FALSE(fs::exists(desktop.Config / "autostart" / "usb-barometer.desktop"));
  Session->Focus(*box);
  Xdotool("key Return");
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<Window> windows = Session->TopLevelWindows();
    return std::find(windows.begin(), windows.end(), *box) == windows.end();
  })) << "the message box stays";
}

TEST_F(LinuxProgram, WithALogTheTooltipHasTheChangeAndTheMenuOpensItsBarograph) {
  ProgramRun run;
  run.Plug("20-barometer.dev", DeviceText(Cloudy.Report));
  const Desktop desktop = MakeDesktop(run);
  const fs::path log = run.Home() / "barometer.csv";
  WriteFallingLog(log);
  const std::size_t rowsBefore = LineCount(log);
  run.Start({"--log", log.string()}, desktop.Settings);
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_EQ(run.WaitForScreen(window, Showing(Cloudy)), "");
  PointAtView(window);
  EXPECT_TRUE(WaitForTooltip("Облачно · за 3 ч: −1.2 гПа, медленно падает", window).has_value());
  Session->MovePointer(0, 0);

  const std::optional<WindowPlace> menu = OpenMenu(window);
  ASSERT_TRUE(menu.has_value());
  ChooseEntry(*menu, 0);
  ASSERT_TRUE(WaitUntil([&] { return !FirstLine(desktop.Opened).empty(); }));
  const fs::path picture = FirstLine(desktop.Opened);
  EXPECT_EQ(picture.parent_path(), desktop.Runtime / "usb-barometer");
  // A PNG of the barograph, the pressure's blue line inside its plot area.
  cairo_surface_t* png = cairo_image_surface_create_from_png(picture.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(png), 1000);
  EXPECT_EQ(cairo_image_surface_get_height(png), 500);
  const unsigned char* data = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  int blue = 0;
  for (int y = 80; y < 446; ++y) {
    for (int x = 74; x < 876; ++x) {
      std::uint32_t p = 0;
      std::memcpy(&p, data + y * stride + x * 4, 4);
      const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
      if (std::abs(r - 24) < 40 && std::abs(g - 70) < 40 && std::abs(b - 160) < 40) ++blue;
    }
  }
  cairo_surface_destroy(png);
  EXPECT_GT(blue, 20) << "no pressure line in the picture";
  EXPECT_GT(LineCount(log), rowsBefore);
}

TEST_F(LinuxProgram, WithoutALogTheBarographIsGreyedAndTheLoginEntryHasNoOptions) {
  ProgramRun run;
  const Desktop desktop = MakeDesktop(run);
  run.Start({}, desktop.Settings);
  const Window window = run.WaitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_EQ(run.WaitForScreen(window, NoDevice), "");
  std::optional<WindowPlace> menu = OpenMenu(window);
  ASSERT_TRUE(menu.has_value());
  ChooseEntry(*menu, 0);
  // A greyed entry does nothing when clicked, and the menu stays up.
  EXPECT_FALSE(WaitUntil([&] { return fs::exists(desktop.Opened); }, 1500ms));
  const std::vector<Window> windows = Session->TopLevelWindows();
  EXPECT_TRUE(std::any_of(windows.begin(), windows.end(), [&](Window w) {
    const WindowPlace p = Session->Place(w);
    return p.Viewable && p.OverrideRedirect && p.X == menu->X && p.Y == menu->Y;
  }));
  Xdotool("key Escape");
  menu = OpenMenu(window);
  ASSERT_TRUE(menu.has_value());
  ChooseEntry(*menu, 1);
  const fs::path entry = desktop.Config / "autostart" / "usb-barometer.desktop";
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(entry); }));
  std::ifstream in(entry);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\nExec=" + fs::canonical(BAROMETER_PROGRAM).string() + "\n"), std::string::npos) << text;
  // Nothing else was written anywhere in the account's folders.
  std::vector<std::string> files;
  for (const auto& f : fs::recursive_directory_iterator(run.Home()))
    if (f.is_regular_file()) files.push_back(fs::relative(f.path(), run.Home()).string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"bin/xdg-open", "config/autostart/usb-barometer.desktop", "trace"}));
}

}  // namespace
