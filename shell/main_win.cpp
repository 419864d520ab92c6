// The Windows program.
#include <windows.h>

#include <commctrl.h>

#include "shell/main_window_win.h"
#include "shell/start_up.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The tooltip class is registered here, before any window is made.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);
  LoadWindowResources();
  ExitProcess(static_cast<UINT>(RunMonitor(MainWindowShell, MainWindowDisplay)));
}
