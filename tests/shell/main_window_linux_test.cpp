// The Linux window in this process, on a private X server: the cases the
// real program never reaches with its own pictures and callers.
#include "shell/main_window_linux.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <string>

#include "monitor/icon_slot.h"
#include "monitor/texts.h"
#include "shell/status_icons.h"
#include "shell/window_layout.h"
#include "tests/expected_look.h"
#include "tests/shell/x_session_linux.h"

namespace {

XSession* Session = nullptr;

class MainWindowLinux : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Session = new XSession(640, 480);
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
    CreateMainWindow();
    ShowStatusIcon(IconDisconnected);
    WaitUntil([&] {
      Fl::check();
      window = Session->FindWindowTitled(Expected::Title).value_or(0);
      return window != 0;
    });
    ASSERT_NE(window, 0u);
  }
  void TearDown() override { DestroyMainWindow(); }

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

std::uint32_t BackgroundRgb() {
  uchar r = 0, g = 0, b = 0;
  Fl::get_color(FL_BACKGROUND_COLOR, r, g, b);
  return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | b;
}

Pixels Plain(int w, int h) { return {w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w * h), BackgroundRgb())}; }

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
  SetStatusTooltip(StatusConnectedText);
  EXPECT_STREQ(shown->child(12)->tooltip(), Expected::Connected);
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
  const ControlLayout& field = MainControls[AltitudeField];
  const auto reference = [&](const char* text) {
    return RenderReference(field.Width, field.Height, [&] {
      fl_draw_box(FL_DOWN_BOX, 0, 0, field.Width, field.Height, FL_BACKGROUND_COLOR);
      fl_font(ControlFont, ControlFontSize);
      fl_color(fl_rgb_color(0, 0, 255));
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
  EXPECT_EQ(CountDifferences(Shot().Crop(field.X, field.Y, field.Width, field.Height), reference("&1@2"), 0, &where),
            0)
      << where;
  SetValueText(AltitudeField, nullptr);
  EXPECT_EQ(CountDifferences(Shot().Crop(field.X, field.Y, field.Width, field.Height), reference(""), 0, &where), 0)
      << where;
}

TEST_F(MainWindowLinux, OperationsAfterTheWindowIsGoneDoNothing) {
  DestroyMainWindow();
  SetValueText(PressureMmHgField, "760.0");
  SetStatusTooltip(StatusConnectedText);
  ShowStatusIcon(IconCloudy);
  EXPECT_FALSE(Session->FindWindowTitled(WindowTitleText).has_value());
  // TearDown destroys it once more, which must be harmless too.
}

}  // namespace
