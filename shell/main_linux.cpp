// The Linux program: start-up, the poll timer, the event loop and shutdown.
#include <FL/Fl.H>

#include "hid/hid_api.h"
#include "hid/hid_device.h"
#include "monitor/icon_slot.h"
#include "monitor/poll.h"
#include "shell/main_window_linux.h"
#include "shell/status_icons.h"

namespace {

constexpr double PollIntervalSeconds = PollIntervalMs / 1000.0;

// Runs inside FLTK's event dispatch, so polls never overlap. Re-arming from
// the tick's own due time keeps the period; a poll that overruns it is
// followed by one tick at once, never by a backlog.
void OnPollTimer(void*) {
  PollDevice();
  Fl::repeat_timeout(PollIntervalSeconds, OnPollTimer);
}

}  // namespace

int main() {
  StartMonitor(HidDeviceAccess, MainWindowDisplay);
  LoadStatusIcons();
  BindHidApi();
  CreateMainWindow();
  ShowStatusIcon(IconDisconnected);
  // The first reading is on screen at once, not a period later.
  PollDevice();
  Fl::add_timeout(PollIntervalSeconds, OnPollTimer);

  while (!CloseRequested) Fl::wait();

  UnbindHidApi();
  DestroyMainWindow();
  FreeStatusIcons();
  return 0;
}
