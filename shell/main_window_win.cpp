#include "shell/main_window_win.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

#include "monitor/texts.h"
#include "shell/display_dpi_win.h"
#include "shell/status_icons.h"
#include "shell/status_view_win.h"
#include "shell/window_layout.h"

HWND MainWindow = nullptr;
HWND StatusTooltip = nullptr;
bool CloseRequested = false;
void (*PollTimerHandler)() = nullptr;
int WindowDpi = StandardDpi;
const SystemMenuEntries* WindowMenuEntries = nullptr;

namespace {

constexpr wchar_t MainWindowClass[] = L"UsbBarometer";
constexpr DWORD MainWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD LabelStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOPREFIX;
constexpr DWORD ImageViewStyle = WS_CHILD | WS_VISIBLE | SS_NOTIFY;

HICON ProgramIcon = nullptr;
HCURSOR ArrowCursor = nullptr;
WNDPROC TooltipProc = nullptr;
// The controls' font away from 96 DPI; at 96 they keep the stock font.
HFONT DpiFont = nullptr;
// The title bar's and taskbar's picture at 1.5 and 2 times: the program's
// icon painted for that scale. At 96 DPI the window class's icon serves.
HICON DpiProgramIcon = nullptr;

void UseProgramIconForDpi(int dpi) {
  const PictureSet* chosen = PictureSetForScale(static_cast<double>(dpi) / StandardDpi);
  const HICON icon = chosen ? DecodeIconContainer(chosen->Program) : nullptr;
  // Back to the class's icon when there is none for this DPI.
  SendMessageW(MainWindow, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon ? icon : ProgramIcon));
  if (DpiProgramIcon) DestroyIcon(DpiProgramIcon);
  DpiProgramIcon = icon;
}

// DEFAULT_GUI_FONT is 11 pixels high at 96 DPI. Windows leaves the stock
// font at that size for a DPI-aware program; Wine grows it with the system
// DPI. So the size is taken from 96 DPI, not from the stock font.
constexpr LONG GuiFontHeightAt96 = -11;

int Scaled(int length) { return ScaledForDpi(length, WindowDpi); }

// How far the last glyph of text reaches past its advance: its negative
// right side bearing, and at least a pixel, since a static control clips
// what touches its edge.
int LastGlyphOverhang(HDC dc, const wchar_t* text) {
  const std::size_t length = wcslen(text);
  if (length == 0) return 0;
  ABC widths = {};
  const UINT last = text[length - 1];
  if (GetCharABCWidthsW(dc, last, last, &widths) && widths.abcC < 0) return std::max(1, -widths.abcC);
  return 1;
}

// Whether every label's text stays on one line in its rectangle with font
// at the window's DPI, the part beyond the client's right edge not counted.
bool LabelsFit(HFONT font) {
  const HDC screen = GetDC(nullptr);
  if (!screen) return true;
  const HGDIOBJ before = SelectObject(screen, font);
  bool fit = true;
  for (const ControlLayout& c : MainControls) {
    if (c.Kind != ControlKind::Label) continue;
    const int right = std::min(c.X + c.Width, MainClientWidth);
    SIZE extent = {};
    GetTextExtentPoint32W(screen, c.Text, static_cast<int>(wcslen(c.Text)), &extent);
    if (extent.cx + LastGlyphOverhang(screen, c.Text) > Scaled(right) - Scaled(c.X)) fit = false;
  }
  SelectObject(screen, before);
  ReleaseDC(nullptr, screen);
  return fit;
}

// The controls' font at dpi: the stock font at 96, else the same face at
// the scaled size, or the largest smaller one with which every label fits:
// text is not hinted in proportion, so a scaled size can come out wider.
HFONT FontForDpi(int dpi) {
  const auto stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  if (dpi == StandardDpi) return stock;
  LOGFONTW face = {};
  if (!GetObjectW(stock, sizeof face, &face)) return stock;
  face.lfWidth = 0;
  for (LONG height = MulDiv(-GuiFontHeightAt96, dpi, StandardDpi);; --height) {
    face.lfHeight = -height;
    const HFONT made = CreateFontIndirectW(&face);
    if (!made) return stock;
    if (height <= -GuiFontHeightAt96 || LabelsFit(made)) return made;
    DeleteObject(made);
  }
}

// Keeps the font the controls now have, and lets go of one made for
// another DPI; the stock font is never deleted.
void KeepFont(HFONT font) {
  if (DpiFont && DpiFont != font) DeleteObject(DpiFont);
  DpiFont = font == GetStockObject(DEFAULT_GUI_FONT) ? nullptr : font;
}

// Text colours that controls were given, by control number; the rest keep
// the system's colours.
struct ControlColour {
  bool Set;
  COLORREF Text;
};
ControlColour ControlColours[ControlCount] = {};

COLORREF ColourFromRgb(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

void SetControlTextColour(HWND control, COLORREF colour) {
  const int number = GetDlgCtrlID(control);
  if (number < 0 || number >= ControlCount) return;
  ControlColours[number] = {true, colour};
  RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_INTERNALPAINT);
}

// The colour answer for a static control about to paint, or 0 to leave it
// to the default handling.
LRESULT ControlColourAnswer(HDC dc, HWND control) {
  if (GetParent(control) != MainWindow) return 0;
  const int number = GetDlgCtrlID(control);
  if (number < 0 || number >= ControlCount || !ControlColours[number].Set) return 0;
  SetTextColor(dc, ControlColours[number].Text);
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void MoveControlsToDpi(int dpi);

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DPICHANGED: {
      // Moved to a display of another scale: the system's suggested
      // rectangle keeps the window under the pointer at the new size.
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      MoveControlsToDpi(HIWORD(wParam));
      if (suggested)
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
      return 0;
    }
    case WM_TIMER:
      if (wParam == PollTimer) {
        if (PollTimerHandler) PollTimerHandler();
        return 0;
      }
      break;
    case WM_CLOSE:
      CloseRequested = true;
      // A WM_CLOSE sent from another thread is handled inside GetMessageW,
      // which would go on waiting; a posted message wakes the loop.
      PostMessageW(window, WM_NULL, 0, 0);
      return 0;
    case WM_INITMENUPOPUP:
      // The high word says whether it is the system menu that opens.
      if (HIWORD(lParam) && WindowMenuEntries) WindowMenuEntries->Opening(reinterpret_cast<HMENU>(wParam));
      break;
    case WM_SYSCOMMAND:
      // The system keeps the low four bits of the command for itself.
      if (WindowMenuEntries && WindowMenuEntries->Run(static_cast<UINT>(wParam & 0xFFF0))) return 0;
      break;
    case WM_CTLCOLORSTATIC:
      if (const LRESULT brush = ControlColourAnswer(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)))
        return brush;
      break;
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Keeps the tip above every other topmost window whenever it paints.
LRESULT CALLBACK TooltipOnTopProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return CallWindowProcW(TooltipProc, window, message, wParam, lParam);
}

void CreateStatusTooltip() {
  StatusTooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
  if (!StatusTooltip) return;
  TooltipProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(StatusTooltip, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TooltipOnTopProc)));
}

void CreateControl(std::int32_t number, HFONT font) {
  const ControlLayout& c = MainControls[number];
  DWORD style = LabelStyle | SS_LEFT;
  DWORD exStyle = 0;
  const wchar_t* className = L"Static";
  if (c.Kind == ControlKind::ValueField) {
    style = LabelStyle | SS_RIGHT;
    exStyle = WS_EX_CLIENTEDGE;
  } else if (c.Kind == ControlKind::ImageView) {
    style = ImageViewStyle;
    className = L"STATIC";
  }
  HWND control = CreateWindowExW(exStyle, className, c.Text, style, Scaled(c.X), Scaled(c.Y), Scaled(c.Width),
                                 Scaled(c.Height), MainWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(number)),
                                 GetModuleHandleW(nullptr), nullptr);
  if (!control) return;
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (c.Kind == ControlKind::ImageView) MakeStatusImageView(control);
  if (c.Kind == ControlKind::ValueField) SetControlTextColour(control, ColourFromRgb(ValueTextColour));
}

void MoveControlsToDpi(int dpi) {
  if (dpi == WindowDpi || dpi < static_cast<int>(LeastPlausibleDpi) || !MainWindow) return;
  WindowDpi = dpi;
  const HFONT font = FontForDpi(dpi);
  for (std::int32_t number = 0; number < ControlCount; ++number) {
    HWND control = GetDlgItem(MainWindow, number);
    if (!control) continue;
    const ControlLayout& c = MainControls[number];
    // The view's size follows its picture, shown again below.
    const UINT keep = c.Kind == ControlKind::ImageView ? SWP_NOSIZE : 0;
    SetWindowPos(control, nullptr, Scaled(c.X), Scaled(c.Y), Scaled(c.Width), Scaled(c.Height),
                 keep | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  // Every control has the new font before the old one goes.
  KeepFont(font);
  UseStatusPicturesForDpi(dpi);
  UseProgramIconForDpi(dpi);
}

}  // namespace

void LoadWindowResources() {
  ProgramIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  ArrowCursor = LoadCursorW(nullptr, IDC_ARROW);
}

void CreateMainWindow(int x, int y, int clientWidth, int clientHeight) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass = {};
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = ProgramIcon;
  windowClass.hCursor = ArrowCursor;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  windowClass.lpszClassName = MainWindowClass;
  RegisterClassW(&windowClass);

  // The client, the controls and the font follow the display's DPI; at 96
  // they are the layout's own pixels.
  WindowDpi = SystemDpi();
  RECT outer = {0, 0, Scaled(clientWidth), Scaled(clientHeight)};
  AdjustWindowRectForDpi(outer, MainWindowStyle, WindowDpi);
  MainWindow = CreateWindowExW(0, MainWindowClass, WindowTitleText, MainWindowStyle, x, y, outer.right - outer.left,
                               outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
  if (!MainWindow) return;
  if (const int dpi = DpiOfWindow(MainWindow); dpi != WindowDpi) {
    WindowDpi = dpi;
    outer = {0, 0, Scaled(clientWidth), Scaled(clientHeight)};
    AdjustWindowRectForDpi(outer, MainWindowStyle, WindowDpi);
    SetWindowPos(MainWindow, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  RECT placed = {};
  GetWindowRect(MainWindow, &placed);
  const int left = CentredOrigin(GetSystemMetrics(SM_CXSCREEN), placed.right - placed.left);
  const int top = CentredOrigin(GetSystemMetrics(SM_CYSCREEN), placed.bottom - placed.top);
  SetWindowPos(MainWindow, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(MainWindow, SW_SHOWNORMAL);

  if (WindowDpi != StandardDpi) {
    UseStatusPicturesForDpi(WindowDpi);
    UseProgramIconForDpi(WindowDpi);
  }
  const HFONT font = FontForDpi(WindowDpi);
  KeepFont(font);
  for (std::int32_t number = 0; number < ControlCount; ++number) CreateControl(number, font);
  SetStatusTooltip(StatusTipText(StatusTip::Disconnected));
  if (WindowMenuEntries) {
    if (HMENU menu = GetSystemMenu(MainWindow, FALSE)) WindowMenuEntries->Add(menu);
  }
}

void DestroyMainWindow() {
  if (StatusTooltip) DestroyWindow(StatusTooltip);
  StatusTooltip = nullptr;
  if (MainWindow) DestroyWindow(MainWindow);
  MainWindow = nullptr;
  for (ControlColour& colour : ControlColours) colour = {};
  FreeStatusPicturesForDpi();
  if (DpiProgramIcon) DestroyIcon(DpiProgramIcon);
  DpiProgramIcon = nullptr;
  if (DpiFont) DeleteObject(DpiFont);
  DpiFont = nullptr;
  WindowDpi = StandardDpi;
}

void RunEventLoop() {
  while (!CloseRequested) {
    MSG message;
    // 0 (WM_QUIT) and -1 end nothing: only the close request ends the loop.
    if (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

void SetValueText(std::int32_t field, const UiChar* text) {
  if (!MainWindow) return;
  if (HWND control = GetDlgItem(MainWindow, field)) SetWindowTextW(control, text ? text : L"");
}

void SetStatusTooltip(const UiChar* text) {
  if (!MainWindow) return;
  HWND view = GetDlgItem(MainWindow, StatusImageView);
  if (!view) return;
  if (!StatusTooltip) CreateStatusTooltip();
  if (!StatusTooltip) return;
  TTTOOLINFOW tool = {};
  // The short record is understood by every version of the common controls.
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = MainWindow;
  tool.uId = reinterpret_cast<UINT_PTR>(view);
  tool.lpszText = const_cast<LPWSTR>(text ? text : L"");
  SendMessageW(StatusTooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(StatusTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The window shows the tooltip's text, whatever state it tells.
const MonitorDisplay MainWindowDisplay = {SetValueText, ShowStatusIcon,
                                          [](StatusTip, const UiChar* text) { SetStatusTooltip(text); }};

namespace {

int CreateShownWindow() {
  CreateMainWindow(0, 0, MainClientWidth, MainClientHeight);
  return MainWindow ? 1 : 0;
}

// No timer procedure: each tick comes as WM_TIMER to the window, whose
// handler runs the poll inside that message's dispatch.
void ArmPollTimer() {
  SetTimer(MainWindow, PollTimer, PollIntervalMs, nullptr);
  PollTimerHandler = PollDevice;
}

}  // namespace

const ShellWindow MainWindowShell = {CreateShownWindow, ArmPollTimer, RunEventLoop, DestroyMainWindow};
