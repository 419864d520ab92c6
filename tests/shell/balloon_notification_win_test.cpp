// The balloon's icon in the notification area: there while it is shown,
// gone again by itself, asked of the shell itself.
#include "shell/balloon_notification_win.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <chrono>
#include <thread>

#include "shell/main_window_win.h"
#include "tests/shell/shell_win_test_support.h"

namespace {

// Whether the shell knows the window's icon: changing its tip succeeds only then.
bool IconInTheArea() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = MainWindow;
  data.uID = 1;
  data.uFlags = NIF_TIP;
  return Shell_NotifyIconW(NIM_MODIFY, &data);
}

class Balloon : public MainWindowTest {};

TEST_F(Balloon, ItsIconComesForTheMomentAndGoesByItself) {
  ASSERT_FALSE(IconInTheArea());
  ASSERT_TRUE(ShowBalloon(MainWindow, L"Давление быстро падает", L"За 3 ч: −3.8 гПа (−2.9 мм рт. ст.)", 300));
  EXPECT_TRUE(IconInTheArea());
  // Shown again, it replaces the one there: still one icon, still there.
  ASSERT_TRUE(ShowBalloon(MainWindow, L"Давление быстро падает", L"За 3 ч: −4.0 гПа (−3.0 мм рт. ст.)", 300));
  EXPECT_TRUE(IconInTheArea());
  // The window's own loop runs the timer that takes it away.
  for (int i = 0; i < 50 && IconInTheArea(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PumpMessages();
  }
  EXPECT_FALSE(IconInTheArea()) << "the icon stayed after its time";
}

TEST_F(Balloon, TakenAwayAtOnceWhenAsked) {
  ASSERT_TRUE(ShowBalloon(MainWindow, L"a", L"b"));
  EXPECT_TRUE(IconInTheArea());
  RemoveBalloon(MainWindow);
  EXPECT_FALSE(IconInTheArea());
  RemoveBalloon(MainWindow);  // a second time does nothing
  EXPECT_FALSE(IconInTheArea());
}

}  // namespace
