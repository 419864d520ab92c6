// The Linux window in this process, on a private X server: the cases the
// real program never reaches with its own pictures and callers, the window
// at the desktop's scale, and value texts that do not fit at full size.
#include "shell/main_window_linux.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "monitor/icon_slot.h"
#include "monitor/texts.h"
#include "shell/status_icons.h"
#include "shell/window_layout.h"
#include "tests/expected_look.h"
#include "tests/shell/window_reference_linux.h"
#include "tests/shell/x_session_linux.h"

namespace {

using namespace window_reference;

XSession* Session = nullptr;

// The screen of the test server.
constexpr int ScreenWidth = 640, ScreenHeight = 480;

constexpr const std::array<int, 4>& Fields = Expected::ValueFields;

// Replaces the test server's resources, as a desktop's xrdb does.
void LoadServerResources(const std::string& text) {
  char path[] = "/tmp/barometer-xrdb-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* file = fdopen(fd, "w");
  ASSERT_NE(file, nullptr);
  std::fputs(text.c_str(), file);
  std::fclose(file);
  const std::string command = "xrdb -nocpp -display " + Session->Name() + " -load " + path;
  const int result = std::system(command.c_str());
  std::remove(path);
  ASSERT_EQ(result, 0) << command;
}

void ClearServerResources() {
  const std::string command = "xrdb -display " + Session->Name() + " -remove";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class MainWindowLinux : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Session = new XSession(ScreenWidth, ScreenHeight);
    ASSERT_TRUE(Session->Ready()) << "Xvfb did not start";
    LoadStatusIcons();
  }
  static void TearDownTestSuite() {
    FreeStatusIcons();
    delete Session;
    Session = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(Session && Session->Ready());
    // Whatever the machine's desktop asks for, the tests start without a setting.
    unsetenv("GDK_SCALE");
    ClearServerResources();
    Open(224);
  }
  void TearDown() override {
    DestroyMainWindow();
    unsetenv("GDK_SCALE");
  }

  // Builds the window and waits until a window of the given width shows.
  void Open(int width) {
    CreateMainWindow();
    ShowStatusIcon(IconDisconnected);
    window = 0;
    WaitUntil([&] {
      Fl::check();
      window = Session->FindWindowTitled(Expected::Title).value_or(0);
      return window != 0 && Session->Place(window).Width == width;
    });
    ASSERT_NE(window, 0u);
  }
  void Reopen(const char* gdkScale, int width) {
    DestroyMainWindow();
    if (gdkScale) setenv("GDK_SCALE", gdkScale, 1);
    else unsetenv("GDK_SCALE");
    Open(width);
  }

  // Everything handled and drawn that is due, then the window as it is on
  // the screen.
  Pixels Shot() const {
    for (int turn = 0; turn < 3; ++turn) {
      XSync(Session->X(), False);
      Fl::check();
    }
    return Session->CaptureWindow(window);
  }

  Window window = 0;
};

Pixels Plain(int w, int h) { return {w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w * h), Face)}; }

const std::uint8_t* Rgba(const Fl_RGB_Image& image) { return reinterpret_cast<const std::uint8_t*>(image.data()[0]); }

// The window as FLTK holds it: its size, place, title, the thirteen controls
// and the tooltip, against the table written out by hand.
TEST_F(MainWindowLinux, WindowAndControlsMatchTheTable) {
  Fl_Window* shown = Fl::first_window();
  ASSERT_NE(shown, nullptr);
  EXPECT_STREQ(shown->label(), Expected::Title);
  EXPECT_EQ(shown->w(), Expected::ClientWidth);
  EXPECT_EQ(shown->h(), Expected::ClientHeight);
  const WindowPlace place = Session->Place(window);
  const Expected::Centring& centring = Expected::CentringCases[1];
  ASSERT_EQ(Session->ScreenWidth(), centring.ScreenWidth);
  ASSERT_EQ(Session->ScreenHeight(), centring.ScreenHeight);
  EXPECT_EQ(place.X, centring.Left);
  EXPECT_EQ(place.Y, centring.Top);

  ASSERT_EQ(shown->children(), 13);
  for (int n = 0; n < 13; ++n) {
    SCOPED_TRACE("control " + std::to_string(n));
    const Expected::Control& expected = Expected::Controls[static_cast<std::size_t>(n)];
    const Fl_Widget* control = shown->child(n);
    EXPECT_EQ(control->x(), expected.X);
    EXPECT_EQ(control->y(), expected.Y);
    EXPECT_EQ(control->w(), expected.Width);
    EXPECT_EQ(control->h(), expected.Height);
    EXPECT_STREQ(control->label() ? control->label() : "", expected.Text);
  }
  EXPECT_STREQ(shown->child(12)->tooltip(), Expected::NotConnected);
  SetStatusTooltip(StatusTipText(StatusTip::Connected));
  EXPECT_STREQ(shown->child(12)->tooltip(), Expected::Connected);
}

TEST_F(MainWindowLinux, TooltipOutlivesTheCallersText) {
  // A tooltip made for one reading is gone by the time the mouse comes.
  std::string text = "Облачно · за 3 ч: −1.2 гПа";
  SetStatusTooltip(text.c_str());
  text.assign(text.size(), 'x');
  const Fl_Widget* status = Fl::first_window()->child(12);
  EXPECT_STREQ(status->tooltip(), "Облачно · за 3 ч: −1.2 гПа");
}

TEST_F(MainWindowLinux, EmptySlotAfterCloudsLeavesPlainSquareOfTheirSize) {
  ASSERT_NE(StatusIcons[IconCloudy], nullptr);
  ShowStatusIcon(IconCloudy);
  ASSERT_NE(CountDifferences(Shot().Crop(192, 80, 32, 32), Plain(32, 32), 0), 0);

  StatusIcon rain = StatusIcons[IconRainLikely];
  StatusIcons[IconRainLikely] = nullptr;
  ShowStatusIcon(IconRainLikely);
  const Pixels square = Shot().Crop(192, 80, 32, 32);
  StatusIcons[IconRainLikely] = rain;
  std::string where;
  EXPECT_EQ(CountDifferences(square, Plain(32, 32), 0, &where), 0) << where;

  // The next picture is drawn again at its own size.
  ShowStatusIcon(IconClear);
  const Pixels after = Shot();
  EXPECT_NE(CountDifferences(after.Crop(192, 80, 24, 24), Plain(24, 24), 0), 0);
  EXPECT_EQ(CountDifferences(after.Crop(216, 80, 8, 32), Plain(8, 32), 0, &where), 0) << where;
  EXPECT_EQ(CountDifferences(after.Crop(192, 104, 32, 8), Plain(32, 8), 0, &where), 0) << where;
}

TEST_F(MainWindowLinux, ShowingThePictureOnScreenAgainChangesNothing) {
  ShowStatusIcon(IconPartlyCloudy);
  const Pixels before = Shot();
  ShowStatusIcon(IconPartlyCloudy);
  std::string where;
  EXPECT_EQ(CountDifferences(Shot(), before, 0, &where), 0) << where;
}

TEST_F(MainWindowLinux, OperationsOnMissingControlsChangeNothing) {
  SetValueText(PressureHpaField, "1013.2");
  ShowStatusIcon(IconClear);
  const Pixels before = Shot();
  for (const std::int32_t n : {-1, 0, 2, 3, 11, StatusImageView, ControlCount, 1000}) SetValueText(n, "99.9");
  for (const std::int32_t slot : {-1, IconSlotCount, 1000}) ShowStatusIcon(slot);
  std::string where;
  EXPECT_EQ(CountDifferences(Shot(), before, 0, &where), 0) << where;
}

// Value texts are shown as given: no mnemonic underline for '&', no symbol
// for '@', and no text at all for a null one.
TEST_F(MainWindowLinux, ValueTextIsShownLiterally) {
  const Expected::Control& field = Expected::Controls[AltitudeField];
  const auto reference = [&](const char* text) {
    return RenderReference(field.Width, field.Height, [&] {
      DrawField("", 0, 0, field.Width, field.Height, 10, 1, 2);
      fl_font(FL_HELVETICA, 10);
      fl_color(Rgb(Blue));
      // Each character on its own, so nothing can be taken as markup.
      int x = field.Width - 2;
      for (const char* p = text + std::char_traits<char>::length(text); p != text;) {
        --p;
        x -= static_cast<int>(fl_width(p, 1));
        fl_draw(p, 1, x, 2 + (12 - fl_height()) / 2 + fl_height() - fl_descent());
      }
    });
  };
  std::string where;
  SetValueText(AltitudeField, "&1@2");
  EXPECT_EQ(CountDifferences(Shot().Crop(field.X, field.Y, field.Width, field.Height), reference("&1@2"), 0, &where), 0)
      << where;
  SetValueText(AltitudeField, nullptr);
  EXPECT_EQ(CountDifferences(Shot().Crop(field.X, field.Y, field.Width, field.Height), reference(""), 0, &where), 0)
      << where;
}

// Every poll brings the four texts again. Those already shown make FLTK send
// the X server nothing; a changed one is drawn.
TEST_F(MainWindowLinux, UnchangedTextsSendNothingToTheServer) {
  const std::array<const char*, 4> texts = {"757.5", "1010.0", "28.6", "23.5"};
  const auto show = [&] {
    for (std::size_t i = 0; i < Fields.size(); ++i) SetValueText(Fields[i], texts[i]);
  };
  // The requests FLTK makes for a change once it has drawn what is due.
  const auto requestsFor = [&](const std::function<void()>& change) {
    Fl::flush();
    XSync(fl_display, False);
    const unsigned long before = XNextRequest(fl_display);
    change();
    Fl::flush();
    return XNextRequest(fl_display) - before;
  };
  EXPECT_GT(requestsFor(show), 0u);
  EXPECT_EQ(requestsFor(show), 0u);
  const Expected::Control& field = Expected::Controls[AltitudeField];
  const Pixels shown = Shot().Crop(field.X, field.Y, field.Width, field.Height);
  EXPECT_GT(requestsFor([] { SetValueText(AltitudeField, "28.7"); }), 0u);
  EXPECT_NE(CountDifferences(Shot().Crop(field.X, field.Y, field.Width, field.Height), shown, 0), 0);
  // Emptied at a disconnect, and again at the next one: a null text is "".
  const auto empty = [] {
    for (const std::int32_t f : Fields) SetValueText(f, "");
  };
  EXPECT_GT(requestsFor(empty), 0u);
  EXPECT_EQ(requestsFor(empty), 0u);
  EXPECT_EQ(requestsFor([] { SetValueText(AltitudeField, nullptr); }), 0u);
}

// A barometer of the test's own: always there, reading the report it is given.
std::array<std::uint8_t, 9> FakeReport{};
std::atomic<int> FakeReads{0};

void GiveReport(const char* hex) {
  for (std::size_t i = 0; i < FakeReport.size(); ++i)
    FakeReport[i] = static_cast<std::uint8_t>(std::strtoul(std::string(hex + 3 * i, 2).c_str(), nullptr, 16));
}

const DeviceAccess FakeBarometer = {
    [](std::int32_t, std::int32_t, std::int32_t, std::int32_t) -> std::int32_t { return 1; },
    [](std::int32_t, std::int32_t, std::int32_t, std::int32_t) -> HidDeviceHandle { return &FakeReport; },
    [](HidDeviceHandle, std::uint8_t* buffer, std::int32_t length) -> std::int32_t {
      std::memcpy(buffer, FakeReport.data(), std::min<std::size_t>(FakeReport.size(), static_cast<std::size_t>(length)));
      ++FakeReads;
      return 1;
    },
    [](HidDeviceHandle) -> std::int32_t { return 1; },
};

const char* LabelOf(std::int32_t control) {
  const Fl_Window* shown = Fl::first_window();
  return shown && shown->child(control)->label() ? shown->child(control)->label() : "";
}

// The poll runs on a thread of its own. A second with nothing new leaves the
// window's thread asleep; a new reading is shown there soon after it is read.
TEST_F(MainWindowLinux, PollWakesTheWindowOnlyForNews) {
  GiveReport(Expected::ClearReading.Report);
  StartMonitor(FakeBarometer, MainWindowDisplay);
  PollDevice();
  ASSERT_STREQ(LabelOf(PressureHpaField), "1030.0");
  MainWindowShell.ArmPollTimer();
  // What the window's showing brought is handled first.
  for (int turn = 0; turn < 3; ++turn) Fl::wait(0.2);

  const int readsBefore = FakeReads.load();
  int wakes = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
  for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
    Fl::wait(std::chrono::duration<double>(until - now).count());
    ++wakes;
  }
  EXPECT_GE(FakeReads.load() - readsBefore, 3);
  // The wait's own end, and at most one event from the server; a wake per
  // poll would be three or more.
  EXPECT_LE(wakes, 2);

  // This thread holds the toolkit's lock outside its waits, and the poll
  // reads only while holding it.
  GiveReport(Expected::CloudyReading.Report);
  EXPECT_TRUE(WaitUntil([] {
    Fl::wait(0.05);
    return std::string(LabelOf(PressureHpaField)) == "990.0";
  }));
  for (std::size_t i = 0; i < Fields.size(); ++i) EXPECT_STREQ(LabelOf(Fields[i]), Expected::CloudyReading.Texts[i]);
  const Fl_Widget* picture = Fl::first_window()->child(StatusImageView);
  ASSERT_NE(picture->tooltip(), nullptr);
  EXPECT_NE(std::string(picture->tooltip()).find(Expected::Cloudy), std::string::npos) << picture->tooltip();

  // The loop's end stops the poll before the window goes.
  CloseRequested = true;
  MainWindowShell.RunEventLoop();
  CloseRequested = false;
  const int readsAtStop = FakeReads.load();
  for (int turn = 0; turn < 6; ++turn) Fl::wait(0.25);
  EXPECT_EQ(FakeReads.load(), readsAtStop);
}

TEST_F(MainWindowLinux, OperationsAfterTheWindowIsGoneDoNothing) {
  DestroyMainWindow();
  SetValueText(PressureMmHgField, "760.0");
  SetStatusTooltip(StatusTipText(StatusTip::Connected));
  ShowStatusIcon(IconCloudy);
  EXPECT_FALSE(Session->FindWindowTitled(Expected::Title).has_value());
  // TearDown destroys it once more, which must be harmless too.
}

// --- The desktop's scale ---

TEST(WindowScale, ChosenFromTheSettingsAndTheScreen) {
  const struct {
    const char* XftDpi;
    const char* GdkScale;
    int ScreenW, ScreenH;
    double Scale;
  } cases[] = {
      // No setting, or nonsense: scale 1.
      {nullptr, nullptr, 1920, 1080, 1.0},
      {"", "", 1920, 1080, 1.0},
      {"96", nullptr, 1920, 1080, 1.0},
      {"0", "0", 1920, 1080, 1.0},
      {"-192", "-2", 1920, 1080, 1.0},
      {"abc", "abc", 1920, 1080, 1.0},
      {"192dpi", "2x", 1920, 1080, 1.0},
      {"nan", "inf", 1920, 1080, 1.0},
      // Xft.dpi over 96, to the nearest half step, never under 1.
      {"192", nullptr, 1920, 1080, 2.0},
      {"192.0 ", nullptr, 1920, 1080, 2.0},
      {"144", nullptr, 1920, 1080, 1.5},
      {"120", nullptr, 1920, 1080, 1.5},
      {"110", nullptr, 1920, 1080, 1.0},
      {"72", nullptr, 1920, 1080, 1.0},
      {"288", nullptr, 1920, 1080, 3.0},
      // GDK_SCALE, when it is a number, is taken instead.
      {nullptr, "2", 1920, 1080, 2.0},
      {"192", "1", 1920, 1080, 1.0},
      {"96", "3", 1920, 1080, 3.0},
      {"144", "abc", 1920, 1080, 1.5},
      {"192", "0", 1920, 1080, 2.0},
      // Too large for the screen, with room for a frame (240 x 164 a step):
      // the largest half step that fits.
      {nullptr, "1000", 1920, 1080, 6.5},
      {"96000", nullptr, 640, 480, 2.5},
      {nullptr, "1e308", 640, 480, 2.5},
      {nullptr, "3", 720, 492, 3.0},
      {nullptr, "3", 719, 492, 2.5},
      {nullptr, "3", 720, 491, 2.5},
      // A screen smaller than the window still gets the window at scale 1.
      {nullptr, "2", 200, 100, 1.0},
      {nullptr, "2", 0, 0, 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseWindowScale(c.XftDpi, c.GdkScale, c.ScreenW, c.ScreenH), c.Scale)
        << (c.XftDpi ? c.XftDpi : "(none)") << " / " << (c.GdkScale ? c.GdkScale : "(none)") << " on " << c.ScreenW
        << " x " << c.ScreenH;
  }
}

TEST_F(MainWindowLinux, ScaleIsReadFromTheServerResourcesAndTheEnvironment) {
  EXPECT_EQ(ReadDesktopScale(), 1.0);
  LoadServerResources("Xft.antialias: 1\nXft.dpi: 192\nXft.hinting: 1\n");
  EXPECT_EQ(ReadDesktopScale(), 2.0);
  LoadServerResources("Xft.dpi:\t144\n");
  EXPECT_EQ(ReadDesktopScale(), 1.5);
  // A setting for every program counts too.
  LoadServerResources("*dpi: 192\n");
  EXPECT_EQ(ReadDesktopScale(), 2.0);
  for (const char* nonsense : {"0", "-96", "abc", ""}) {
    LoadServerResources(std::string("Xft.dpi: ") + nonsense + "\n");
    EXPECT_EQ(ReadDesktopScale(), 1.0) << nonsense;
  }
  // The test screen is 640 x 480.
  LoadServerResources("Xft.dpi: 96000\n");
  EXPECT_EQ(ReadDesktopScale(), 2.5);

  LoadServerResources("Xft.dpi: 192\n");
  setenv("GDK_SCALE", "1", 1);
  EXPECT_EQ(ReadDesktopScale(), 1.0);
  setenv("GDK_SCALE", "1.5", 1);
  EXPECT_EQ(ReadDesktopScale(), 1.5);
  for (const char* nonsense : {"0", "-2", "abc"}) {
    setenv("GDK_SCALE", nonsense, 1);
    EXPECT_EQ(ReadDesktopScale(), 2.0) << nonsense;
  }
  setenv("GDK_SCALE", "1000", 1);
  EXPECT_EQ(ReadDesktopScale(), 2.5);
  ClearServerResources();
  setenv("GDK_SCALE", "abc", 1);
  EXPECT_EQ(ReadDesktopScale(), 1.0);
}

// The whole window at a scale: every rectangle, font and picture.
struct ScaleCase {
  const char* GdkScale;
  double Scale;
  int Width, Height;
  int FontSize;
  int Edge, Margin;
  int Picture, Clouds;  // sides of a 24-pixel picture and of the clouds
  int ScaledSet;        // index into ScaledPictureSets, or -1 for the slots
  int TooltipSize;
};
constexpr ScaleCase ScaleCases[] = {
    {nullptr, 1.0, 224, 116, 10, 1, 2, 24, 32, -1, 14},
    {"1.5", 1.5, 336, 174, 15, 1, 3, 36, 48, 0, 21},
    {"2", 2.0, 448, 232, 20, 2, 4, 48, 64, 1, 28},
    // Beyond the larger sets the largest is taken, never an enlarged one.
    {"2.5", 2.5, 560, 290, 25, 2, 5, 48, 64, 1, 35},
};

Pixels WindowReference(const ScaleCase& k, const std::array<const char*, 4>& texts, const Fl_RGB_Image& picture) {
  const auto at = [&](int v) { return static_cast<int>(v * k.Scale); };
  Pixels image = RenderReference(k.Width, k.Height, [&] {
    fl_color(Rgb(Face));
    fl_rectf(0, 0, k.Width, k.Height);
    for (std::int32_t n = 0; n < StatusImageView; ++n) {
      const Expected::Control& r = Expected::Controls[static_cast<std::size_t>(n)];
      if (r.Type == Expected::Kind::Label) DrawLabel(r.Text, at(r.X), at(r.Y), at(r.Width), at(r.Height), k.FontSize);
    }
    for (std::size_t i = 0; i < Fields.size(); ++i) {
      const Expected::Control& r = Expected::Controls[static_cast<std::size_t>(Fields[i])];
      DrawField(texts[i], at(r.X), at(r.Y), at(r.Width), at(r.Height), k.FontSize, k.Edge, k.Margin);
    }
  });
  BlendOver(image, at(192), at(80), Rgba(picture), picture.w(), picture.h());
  return image;
}

TEST_F(MainWindowLinux, WindowAtEachScale) {
  const std::array<const char*, 4> texts = {"745.0", "993.3", "167.4", "18.7"};
  for (const ScaleCase& k : ScaleCases) {
    SCOPED_TRACE(k.Scale);
    Reopen(k.GdkScale, k.Width);
    EXPECT_EQ(WindowScale, k.Scale);
    EXPECT_EQ(Fl_Tooltip::size(), k.TooltipSize);
    const WindowPlace place = Session->Place(window);
    EXPECT_EQ(place.Width, k.Width);
    EXPECT_EQ(place.Height, k.Height);
    EXPECT_EQ(place.X, (ScreenWidth - k.Width) / 2);
    EXPECT_EQ(place.Y, (ScreenHeight - k.Height) / 2);
    // Every rectangle grows by the scale from its place at scale 1.
    Fl_Window* shown = Fl::first_window();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->children(), 13);
    for (int n = 0; n < 12; ++n) {
      const Expected::Control& r = Expected::Controls[static_cast<std::size_t>(n)];
      const Fl_Widget* control = shown->child(n);
      EXPECT_EQ(control->x(), r.X * k.Scale) << n;
      EXPECT_EQ(control->y(), r.Y * k.Scale) << n;
      EXPECT_EQ(control->w(), r.Width * k.Scale) << n;
      EXPECT_EQ(control->h(), r.Height * k.Scale) << n;
    }

    for (std::size_t i = 0; i < Fields.size(); ++i) SetValueText(Fields[i], texts[i]);
    for (const std::int32_t slot : {IconCloudy, IconClear}) {
      SCOPED_TRACE(slot);
      const int side = slot == IconCloudy ? k.Clouds : k.Picture;
      const std::unique_ptr<Fl_RGB_Image> picture{DecodeIconContainer(
          k.ScaledSet < 0 ? StatusIconContainers[slot] : ScaledPictureSets[k.ScaledSet].Icons[slot])};
      ASSERT_TRUE(picture);
      ASSERT_EQ(picture->w(), side);
      ASSERT_EQ(picture->h(), side);
      ShowStatusIcon(slot);
      std::string where;
      // Blending may round one step differently from the reference's formula.
      EXPECT_EQ(CountDifferences(Shot(), WindowReference(k, texts, *picture), 1, &where), 0) << where;
    }
  }
}

TEST_F(MainWindowLinux, ProgramIconComesInTheSizesOfTheScale) {
  const auto sizes = [&] {
    const std::vector<long> property = Session->CardinalProperty(window, "_NET_WM_ICON");
    std::vector<long> sides;
    for (std::size_t at = 0; at + 1 < property.size();
         at += 2 + static_cast<std::size_t>(property[at] * property[at + 1]))
      sides.push_back(property[at]);
    return sides;
  };
  EXPECT_EQ(sizes(), std::vector<long>({32}));
  Reopen("2", 448);
  EXPECT_EQ(sizes(), std::vector<long>({32, 48, 64}));
}

// --- Value texts too wide for their fields ---

// Each field takes the largest size from the full one down to 7 pixels at
// which its text fits the inside of the field; the sizes here are those of
// DejaVu Sans, the face the program is installed with.
TEST_F(MainWindowLinux, TooWideTextShrinksItsFieldAloneAndTheNextIsFullSizeAgain) {
  fl_font(FL_HELVETICA, 10);
  ASSERT_EQ(fl_width("1999.9"), 33) << "not the font these sizes were taken with";
  const struct {
    const char* GdkScale;
    int Width;
    std::array<const char*, 4> Texts;
    std::array<int, 4> Sizes;
    std::array<const char*, 4> Next;
    int FullSize;
  } cases[] = {
      {nullptr,
       224,
       {"16106986.3", "1013.2", "+Infinity", "1999.9"},
       {7, 10, 8, 10},
       {"757.5", "1013.2", "-138.5", "-5.3"},
       10},
      {nullptr,
       224,
       {"99999.9", "-250757.1", "-19999.9", "-Infinity"},
       {10, 7, 8, 10},
       {"99999.9", "1999.9", "-9999.9", "NaN"},
       10},
      {"2",
       448,
       {"16106986.3", "1999.9", "-250757.1", "+Infinity"},
       {13, 20, 15, 18},
       {"772.5", "1999.9", "27.1", "23.5"},
       20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Texts[0]);
    Reopen(c.GdkScale, c.Width);
    const int scale = c.Width / 224, edge = scale, margin = 2 * scale;
    const auto expectFields = [&](const std::array<const char*, 4>& texts, const std::array<int, 4>& sizes) {
      const Pixels shot = Shot();
      for (std::size_t i = 0; i < Fields.size(); ++i) {
        const Expected::Control& r = Expected::Controls[static_cast<std::size_t>(Fields[i])];
        const int x = r.X * scale, y = r.Y * scale, w = r.Width * scale, h = r.Height * scale;
        const Pixels reference =
            RenderReference(w, h, [&] { DrawField(texts[i], 0, 0, w, h, sizes[i], edge, margin); });
        std::string where;
        EXPECT_EQ(CountDifferences(shot.Crop(x, y, w, h), reference, 0, &where), 0)
            << texts[i] << " at " << sizes[i] << ": " << where;
      }
    };
    for (std::size_t i = 0; i < Fields.size(); ++i) SetValueText(Fields[i], c.Texts[i]);
    expectFields(c.Texts, c.Sizes);
    for (std::size_t i = 0; i < Fields.size(); ++i) SetValueText(Fields[i], c.Next[i]);
    expectFields(c.Next, {c.FullSize, c.FullSize, c.FullSize, c.FullSize});
  }
}

}  // namespace
