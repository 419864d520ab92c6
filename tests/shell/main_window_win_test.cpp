#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "monitor/texts.h"
#include "shell/main_window_win.h"
#include "shell/window_layout.h"
#include "tests/expected_look.h"
#include "tests/shell/shell_win_test_support.h"
#include "tests/test_text.h"

namespace {

std::wstring TextOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

RECT RectInMainWindow(HWND control) {
  RECT area = {};
  GetWindowRect(control, &area);
  MapWindowPoints(nullptr, MainWindow, reinterpret_cast<POINT*>(&area), 2);
  return area;
}

BOOL CALLBACK NoteTooltip(HWND window, LPARAM context) {
  if (ClassOf(window) == TOOLTIPS_CLASSW) reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  return TRUE;
}

// The tooltip windows of this thread; the program is to have exactly one.
std::vector<HWND> ThreadTooltips() {
  std::vector<HWND> found;
  EnumThreadWindows(GetCurrentThreadId(), NoteTooltip, reinterpret_cast<LPARAM>(&found));
  return found;
}

TTTOOLINFOW ViewTool(wchar_t* text) {
  TTTOOLINFOW tool = {};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = MainWindow;
  tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(MainWindow, StatusImageView));
  tool.lpszText = text;
  return tool;
}

std::wstring TooltipText() {
  wchar_t text[256] = {};
  TTTOOLINFOW tool = ViewTool(text);
  SendMessageW(StatusTooltip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
  return text;
}

using MainWindowLook = MainWindowTest;

TEST_F(MainWindowLook, ClassGivesButtonFaceArrowDoubleClicksAndProgramIcon) {
  EXPECT_EQ(GetClassLongPtrW(MainWindow, GCL_STYLE), static_cast<ULONG_PTR>(CS_DBLCLKS));
  EXPECT_EQ(GetClassLongPtrW(MainWindow, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
  EXPECT_EQ(GetClassLongPtrW(MainWindow, GCLP_HCURSOR), reinterpret_cast<ULONG_PTR>(LoadCursorW(nullptr, IDC_ARROW)));
  const HICON programIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  ASSERT_NE(programIcon, nullptr);
  EXPECT_EQ(GetClassLongPtrW(MainWindow, GCLP_HICON), reinterpret_cast<ULONG_PTR>(programIcon));
}

TEST_F(MainWindowLook, FixedSizeTitledWindowWithMinimiseButtonOnly) {
  const LONG style = GetWindowLongW(MainWindow, GWL_STYLE);
  // The system adds the visible and clip-siblings bits; nothing else may be there.
  EXPECT_EQ(style & ~(WS_VISIBLE | WS_CLIPSIBLINGS), static_cast<LONG>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
  EXPECT_TRUE(style & WS_VISIBLE);
  EXPECT_EQ(GetWindowLongW(MainWindow, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE, 0);
  EXPECT_EQ(GetMenu(MainWindow), nullptr);
  EXPECT_EQ(Utf8(TextOf(MainWindow)), Expected::Title);
  EXPECT_FALSE(IsIconic(MainWindow));
}

// Where the window must be, from the table of cases for this screen and
// this outer size.
void ExpectCentred() {
  RECT outer = {};
  GetWindowRect(MainWindow, &outer);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const int width = outer.right - outer.left, height = outer.bottom - outer.top;
  const Expected::Centring* expected = nullptr;
  for (const Expected::Centring& c : Expected::CentringCases)
    if (c.ScreenWidth == screenWidth && c.ScreenHeight == screenHeight && c.WindowWidth == width &&
        c.WindowHeight == height)
      expected = &c;
  ASSERT_NE(expected, nullptr) << "no case for a " << width << " x " << height << " window on a " << screenWidth
                               << " x " << screenHeight << " screen";
  EXPECT_EQ(outer.left, expected->Left);
  EXPECT_EQ(outer.top, expected->Top);
}

TEST_F(MainWindowLook, ClientAreaIs224By116AndWindowIsCentredOnTheScreen) {
  RECT client = {};
  GetClientRect(MainWindow, &client);
  EXPECT_EQ(client.right, Expected::ClientWidth);
  EXPECT_EQ(client.bottom, Expected::ClientHeight);

  RECT expected = {0, 0, Expected::ClientWidth, Expected::ClientHeight};
  AdjustWindowRectEx(&expected, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, FALSE, 0);
  RECT outer = {};
  GetWindowRect(MainWindow, &outer);
  EXPECT_EQ(outer.right - outer.left, expected.right - expected.left);
  EXPECT_EQ(outer.bottom - outer.top, expected.bottom - expected.top);
  ExpectCentred();
}

// Run on a desktop lower than the window (a test of its own): the window
// lands at 0 on that axis and is centred on the other.
using OnASmallScreen = MainWindowTest;

TEST_F(OnASmallScreen, TheWindowLandsAtTopZeroAndCentredAcross) {
  ASSERT_LT(GetSystemMetrics(SM_CYSCREEN), Expected::ClientHeight);
  ExpectCentred();
}

struct ExpectedLook {
  const wchar_t* Class;
  LONG Style;
  LONG ExStyle;
};

ExpectedLook LookOf(Expected::Kind kind) {
  switch (kind) {
    case Expected::Kind::Label: return {L"Static", WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOPREFIX | SS_LEFT, 0};
    case Expected::Kind::ValueField:
      return {L"Static", WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOPREFIX | SS_RIGHT, WS_EX_CLIENTEDGE};
    case Expected::Kind::ImageView: return {L"Static", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0};
  }
  return {};
}

TEST_F(MainWindowLook, ThirteenControlsAtTheirPlacesWithTextsStylesAndFont) {
  const auto defaultFont = reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT));
  for (int number = 0; number < 13; ++number) {
    SCOPED_TRACE("control " + std::to_string(number));
    const Expected::Control& layout = Expected::Controls[static_cast<std::size_t>(number)];
    HWND control = GetDlgItem(MainWindow, number);
    ASSERT_NE(control, nullptr);
    const ExpectedLook look = LookOf(layout.Type);
    EXPECT_EQ(_wcsicmp(ClassOf(control).c_str(), look.Class), 0) << "class";
    EXPECT_EQ(GetWindowLongW(control, GWL_STYLE), look.Style);
    EXPECT_EQ(GetWindowLongW(control, GWL_EXSTYLE), look.ExStyle);
    const RECT area = RectInMainWindow(control);
    EXPECT_EQ(area.left, layout.X);
    EXPECT_EQ(area.top, layout.Y);
    EXPECT_EQ(area.right - area.left, layout.Width);
    EXPECT_EQ(area.bottom - area.top, layout.Height);
    EXPECT_EQ(Utf8(TextOf(control)), layout.Text);
    EXPECT_EQ(SendMessageW(control, WM_GETFONT, 0, 0), defaultFont);
    EXPECT_FALSE(GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP);
  }
}

TEST_F(MainWindowLook, ControlsAreMadeInNumberOrder) {
  std::vector<int> order;
  for (HWND child = GetWindow(MainWindow, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    order.push_back(GetDlgCtrlID(child));
  const std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(order, expected);
}

TEST_F(MainWindowLook, ValueFieldsHaveASunkenEdgeAroundA40By12TextArea) {
  for (const int field : {1, 4, 7, 10}) {
    SCOPED_TRACE("field " + std::to_string(field));
    RECT inside = {};
    GetClientRect(GetDlgItem(MainWindow, field), &inside);
    EXPECT_EQ(inside.right, 44 - 2 * GetSystemMetrics(SM_CXEDGE));
    EXPECT_EQ(inside.bottom, 16 - 2 * GetSystemMetrics(SM_CYEDGE));
  }
}

TEST_F(MainWindowLook, ValueFieldsAnswerBlueOnButtonFaceAndLabelsKeepTheSystemColours) {
  HDC dc = CreateCompatibleDC(nullptr);
  for (int number = 0; number < 13; ++number) {
    const Expected::Kind kind = Expected::Controls[static_cast<std::size_t>(number)].Type;
    if (kind == Expected::Kind::ImageView) continue;
    SCOPED_TRACE("control " + std::to_string(number));
    SetTextColor(dc, RGB(1, 2, 3));
    SetBkColor(dc, RGB(4, 5, 6));
    const LRESULT brush = SendMessageW(MainWindow, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(GetDlgItem(MainWindow, number)));
    if (kind == Expected::Kind::ValueField) {
      EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 255));
      EXPECT_EQ(GetBkColor(dc), ButtonFace());
      EXPECT_EQ(brush, reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE)));
    } else {
      // The default answer for static text, whatever the system makes of it.
      HDC reference = CreateCompatibleDC(nullptr);
      DefWindowProcW(MainWindow, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(reference),
                     reinterpret_cast<LPARAM>(GetDlgItem(MainWindow, number)));
      EXPECT_EQ(GetTextColor(dc), GetTextColor(reference));
      EXPECT_NE(GetTextColor(dc), RGB(0, 0, 255));
      DeleteDC(reference);
    }
  }
  DeleteDC(dc);
}

// A value field drawn into a bitmap: blue text on the button face.
TEST_F(MainWindowLook, ValueFieldPaintsItsTextInBlue) {
  SetValueText(1, L"888.8");
  HWND field = GetDlgItem(MainWindow, 1);
  BITMAPINFO format = {};
  format.bmiHeader = {sizeof format.bmiHeader, 40, -12, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP canvas = CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  SelectObject(dc, canvas);
  SendMessageW(field, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  GdiFlush();
  int blue = 0, face = 0, mixed = 0, other = 0;
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  const int faceRed = GetRValue(ButtonFace());
  for (int i = 0; i < 40 * 12; ++i) {
    const int r = (pixels[i] >> 16) & 0xFF, g = (pixels[i] >> 8) & 0xFF, b = pixels[i] & 0xFF;
    const COLORREF colour = RGB(r, g, b);
    if (colour == RGB(0, 0, 255)) ++blue;
    else if (colour == ButtonFace()) ++face;
    // Smoothed glyph edges mix blue into the button face.
    else if (std::abs(r - g) <= 2 && r <= faceRed && b >= r) ++mixed;
    else ++other;
  }
  DeleteDC(dc);
  DeleteObject(canvas);
  EXPECT_GT(blue, 10);
  EXPECT_GT(face, 40 * 12 / 2);
  EXPECT_EQ(other, 0) << "only blue ink on the button face";
}

using ValueText = MainWindowTest;

TEST_F(ValueText, EachFieldTakesItsTextAndLeavesTheOthers) {
  const std::wstring before[] = {TextOf(GetDlgItem(MainWindow, 0)), TextOf(GetDlgItem(MainWindow, 2))};
  SetValueText(1, L"758.1");
  SetValueText(4, L"1010.8");
  SetValueText(7, L"21.3");
  SetValueText(10, L"-0.5");
  EXPECT_EQ(TextOf(GetDlgItem(MainWindow, 1)), L"758.1");
  EXPECT_EQ(TextOf(GetDlgItem(MainWindow, 4)), L"1010.8");
  EXPECT_EQ(TextOf(GetDlgItem(MainWindow, 7)), L"21.3");
  EXPECT_EQ(TextOf(GetDlgItem(MainWindow, 10)), L"-0.5");
  EXPECT_EQ(TextOf(GetDlgItem(MainWindow, 0)), before[0]);
  EXPECT_EQ(TextOf(GetDlgItem(MainWindow, 2)), before[1]);

  SetValueText(4, L"");
  SetValueText(7, nullptr);
  EXPECT_EQ(TextOf(GetDlgItem(MainWindow, 4)), L"");
  EXPECT_EQ(TextOf(GetDlgItem(MainWindow, 7)), L"");
  EXPECT_EQ(TextOf(GetDlgItem(MainWindow, 1)), L"758.1");
}

TEST_F(ValueText, ANumberWithoutAControlChangesNothing) {
  std::vector<std::wstring> before;
  for (int number = 0; number < ControlCount; ++number) before.push_back(TextOf(GetDlgItem(MainWindow, number)));
  for (const int missing : {-1, 13, 100}) SetValueText(missing, L"9.9");
  for (int number = 0; number < ControlCount; ++number)
    EXPECT_EQ(TextOf(GetDlgItem(MainWindow, number)), before[static_cast<std::size_t>(number)]) << number;
}

TEST(ValueTextWithoutWindow, DoesNothing) {
  ASSERT_EQ(MainWindow, nullptr);
  SetValueText(1, L"1.0");
  SetStatusTooltip(L"x");
  EXPECT_EQ(StatusTooltip, nullptr);
}

using StatusTooltipTest = MainWindowTest;

TEST_F(StatusTooltipTest, OneTopmostTooltipWhoseOnlyToolIsTheImageView) {
  const std::vector<HWND> tips = ThreadTooltips();
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0], StatusTooltip);
  const LONG style = GetWindowLongW(StatusTooltip, GWL_STYLE);
  EXPECT_EQ(style & (WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP),
            static_cast<LONG>(WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP));
  EXPECT_TRUE(GetWindowLongW(StatusTooltip, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(GetWindow(StatusTooltip, GW_OWNER), nullptr);
  EXPECT_EQ(SendMessageW(StatusTooltip, TTM_GETTOOLCOUNT, 0, 0), 1);

  TTTOOLINFOW tool = {};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  ASSERT_TRUE(SendMessageW(StatusTooltip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool)));
  EXPECT_EQ(tool.uFlags & (TTF_IDISHWND | TTF_SUBCLASS), static_cast<UINT>(TTF_IDISHWND | TTF_SUBCLASS));
  EXPECT_EQ(tool.hwnd, MainWindow);
  EXPECT_EQ(tool.uId, reinterpret_cast<UINT_PTR>(GetDlgItem(MainWindow, StatusImageView)));
}

TEST_F(StatusTooltipTest, ReadsNotConnectedOnceTheWindowIsBuilt) {
  EXPECT_EQ(Utf8(TooltipText()), Expected::NotConnected);
}

TEST_F(StatusTooltipTest, EachTextReplacesTheToolAndTheSameTextAgainKeepsOneTool) {
  const UiChar* const texts[] = {StatusTipText(StatusTip::Connected), StatusTipText(StatusTip::RainLikely),
                                 StatusTipText(StatusTip::RainLikely), StatusTipText(StatusTip::Clear)};
  for (const UiChar* text : texts) {
    SetStatusTooltip(text);
    EXPECT_EQ(TooltipText(), text);
    EXPECT_EQ(SendMessageW(StatusTooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_EQ(ThreadTooltips().size(), 1u);
  }
}

TEST_F(StatusTooltipTest, TheControlKeepsItsOwnCopyOfTheText) {
  wchar_t text[] = L"Ясно";
  SetStatusTooltip(text);
  text[0] = L'X';
  EXPECT_EQ(TooltipText(), L"Ясно");
}

// Other topmost windows must not hide the tip: whenever it paints, it comes to the top.
TEST_F(StatusTooltipTest, PaintingRaisesTheTipAboveOtherTopmostWindows) {
  HWND other = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  auto tipIsAbove = [other] {
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
      if (w == StatusTooltip) return true;
      if (w == other) return false;
    }
    return false;
  };
  ASSERT_FALSE(tipIsAbove());
  SendMessageW(StatusTooltip, WM_PAINT, 0, 0);
  EXPECT_TRUE(tipIsAbove());
  DestroyWindow(other);
}

using MainWindowMessages = MainWindowTest;

int Polls = 0;
void CountPoll() { ++Polls; }

TEST_F(MainWindowMessages, TimerZeroRunsTheBoundHandlerAndOtherTimersDoNot) {
  Polls = 0;
  EXPECT_EQ(SendMessageW(MainWindow, WM_TIMER, PollTimer, 0), 0);
  EXPECT_EQ(Polls, 0) << "nothing is bound yet";
  PollTimerHandler = CountPoll;
  EXPECT_EQ(SendMessageW(MainWindow, WM_TIMER, PollTimer, 0), 0);
  EXPECT_EQ(Polls, 1);
  SendMessageW(MainWindow, WM_TIMER, 7, 0);
  EXPECT_EQ(Polls, 1);
}

TEST_F(MainWindowMessages, CloseIsNotedAndTheWindowStays) {
  EXPECT_EQ(SendMessageW(MainWindow, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(CloseRequested);
  EXPECT_TRUE(IsWindow(MainWindow));
  EXPECT_TRUE(IsWindowVisible(MainWindow));
}

TEST_F(MainWindowMessages, TheLoopEndsOnTheCloseRequestOnlyAndDispatchesNothingAfterIt) {
  Polls = 0;
  PollTimerHandler = CountPoll;
  PostMessageW(MainWindow, WM_TIMER, PollTimer, 0);
  PostQuitMessage(0);
  PostMessageW(MainWindow, WM_TIMER, PollTimer, 0);
  PostMessageW(MainWindow, WM_CLOSE, 0, 0);
  PostMessageW(MainWindow, WM_TIMER, PollTimer, 0);
  RunEventLoop();
  EXPECT_TRUE(CloseRequested);
  EXPECT_EQ(Polls, 2) << "the quit message must not end the loop, and nothing after the close is dispatched";
  EXPECT_TRUE(IsWindow(MainWindow));
  MSG left = {};
  EXPECT_TRUE(PeekMessageW(&left, MainWindow, WM_TIMER, WM_TIMER, PM_REMOVE));
}

// A close request sent from elsewhere is handled inside the wait for the next
// message; the loop must still notice it and end.
TEST_F(MainWindowMessages, TheLoopEndsOnACloseSentFromAnotherThread) {
  HWND window = MainWindow;
  std::atomic<bool> loopEnded = false;
  std::atomic<bool> rescued = false;
  std::thread closer([window, &loopEnded, &rescued] {
    SendMessageW(window, WM_CLOSE, 0, 0);
    // If the loop slept on, wake it after a generous wait so the test fails
    // instead of hanging.
    for (int i = 0; i < 100 && !loopEnded; ++i) Sleep(50);
    if (!loopEnded) {
      rescued = true;
      PostMessageW(window, WM_NULL, 0, 0);
    }
  });
  RunEventLoop();
  loopEnded = true;
  closer.join();
  EXPECT_TRUE(CloseRequested);
  EXPECT_FALSE(rescued);
}

TEST(MainWindowLifetime, DestroyTakesDownTheTooltipAndTheWindow) {
  LoadWindowResources();
  CreateMainWindow(0, 0, 224, 116);
  ASSERT_NE(MainWindow, nullptr);
  HWND window = MainWindow;
  HWND tip = StatusTooltip;
  ASSERT_NE(tip, nullptr);
  DestroyMainWindow();
  EXPECT_FALSE(IsWindow(tip));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(MainWindow, nullptr);
  EXPECT_EQ(StatusTooltip, nullptr);
  PumpMessages();
}

}  // namespace
