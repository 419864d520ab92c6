// The Windows program.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "shell/balloon_notification_win.h"
#include "shell/barograph_drawing.h"
#include "shell/main_window_win.h"
#include "shell/start_up.h"
#include "shell/window_history.h"
#include "shell/window_menu_win.h"
#include "shell/window_options.h"

namespace {

std::vector<std::wstring> Arguments() {
  std::vector<std::wstring> arguments;
  int count = 0;
  if (LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) arguments.emplace_back(words[i]);
    LocalFree(words);
  }
  return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // A window program has no console to explain a wrong option on: it ends
  // with the usage code instead of showing something other than was asked.
  Failure failure;
  if (!ApplyWindowOptions(Arguments(), failure)) ExitProcess(2);
  // Nor does it start with a log that is a pipe, a device or a folder.
  if (!WindowLogAcceptable(StartOptions, failure)) ExitProcess(1);
  // The tooltip class is registered here, before any window is made.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);
  LoadWindowResources();
  WindowMenuEntries = &HistoryMenuEntries;
  ShowFallWarning = [](const UiChar* title, const UiChar* text) { ShowBalloon(MainWindow, title, text); };
  const MonitorDisplay& display = StartWindowHistory(StartOptions, MainWindowDisplay);
  const int code = RunMonitor(MainWindowShell, display);
  // A barograph still being drawn is let finish before the log closes.
  StopBarographDrawing();
  StopWindowHistory();
  ExitProcess(static_cast<UINT>(code));
}
