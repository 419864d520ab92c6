// The Windows program: start-up in a fixed order, the first poll at once,
// every later one on a tick of the window timer, then shutdown on close.
#include <windows.h>

#include <commctrl.h>

#include "hid/hid_api.h"
#include "hid/hid_device.h"
#include "monitor/icon_slot.h"
#include "monitor/poll.h"
#include "shell/main_window_win.h"
#include "shell/status_icons.h"
#include "shell/status_view_win.h"
#include "shell/window_layout.h"

namespace {

const MonitorDisplay WindowDisplay = {SetValueText, ShowStatusIcon, SetStatusTooltip};

[[noreturn]] void ShutDown() {
  UnbindHidApi();
  DestroyMainWindow();
  FreeStatusIcons();
  ExitProcess(0);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);
  LoadWindowResources();

  StartMonitor(HidDeviceAccess, WindowDisplay);
  LoadStatusIcons();
  BindHidApi();
  CreateMainWindow(0, 0, MainClientWidth, MainClientHeight);
  // Without a window no close request can ever come: end at once rather
  // than wait for ever with nothing on screen.
  if (!MainWindow) ShutDown();

  ShowStatusIcon(IconDisconnected);
  PollDevice();
  SetTimer(MainWindow, PollTimer, PollIntervalMs, nullptr);
  PollTimerHandler = PollDevice;

  RunEventLoop();
  ShutDown();
}
