#include "shell/start_up.h"

#include "hid/hid_api.h"
#include "hid/hid_device.h"
#include "monitor/icon_slot.h"
#include "shell/status_icons.h"

namespace {

void ShutDown(const ShellWindow& window) {
  UnbindHidApi();
  window.DestroyMainWindow();
  FreeStatusIcons();
}

}  // namespace

int RunMonitor(const ShellWindow& window, const MonitorDisplay& display) {
  StartMonitor(HidDeviceAccess, display);
  LoadStatusIcons();
  BindHidApi();
  if (!window.CreateMainWindow()) {
    ShutDown(window);
    return 0;
  }
  display.ShowStatusIcon(IconDisconnected);
  // The first reading is on screen at once, not a period later.
  PollDevice();
  window.ArmPollTimer();
  window.RunEventLoop();
  ShutDown(window);
  return 0;
}
