#pragma once
// The main window with its thirteen controls and the status tooltip.
#include <windows.h>

#include <cstdint>

#include "monitor/poll.h"
#include "monitor/ui_text.h"
#include "shell/start_up.h"

// The program's only window; null before it is made and after it is gone.
extern HWND MainWindow;
// The tooltip control of the status picture; made by the first SetStatusTooltip.
extern HWND StatusTooltip;
// Set by WM_CLOSE; the event loop ends on it.
extern bool CloseRequested;

// The DPI the window is laid out for: 96 gives the layout's own pixels;
// any other scales the client, the controls and the font by DPI / 96.
extern int WindowDpi;

// Entries the program adds to the window's system menu: added once the
// window is made, brought up to date each time the menu opens, and run when
// chosen (true when the command was one of them). Null, as by default: the
// system menu as it is.
struct SystemMenuEntries {
  void (*Add)(HMENU menu);
  void (*Opening)(HMENU menu);
  bool (*Run)(UINT command);
};
extern const SystemMenuEntries* WindowMenuEntries;

// Timer 0 of the main window drives the poll.
inline constexpr UINT_PTR PollTimer = 0;
// Run on every tick of PollTimer once start-up has bound it; null before.
extern void (*PollTimerHandler)();

// The program icon (icon group resource 1) and the arrow cursor for the
// window class; loaded once before the first window is made.
void LoadWindowResources();

// Builds, centres and shows the window with its controls and tooltip. The
// given x and y are replaced by the centred position. MainWindow stays null
// when the window cannot be made.
void CreateMainWindow(int x, int y, int clientWidth, int clientHeight);
// Destroys the tooltip control, then the main window with its controls.
void DestroyMainWindow();

// Waits for messages and dispatches them until the close request.
void RunEventLoop();

void SetValueText(std::int32_t field, const UiChar* text);
void SetStatusTooltip(const UiChar* text);

// SetValueText, SetStatusTooltip and ShowStatusIcon (status_view_win.h), as the poll takes them.
extern const MonitorDisplay MainWindowDisplay;
// The window, its poll timer and event loop, as start-up takes them.
extern const ShellWindow MainWindowShell;
