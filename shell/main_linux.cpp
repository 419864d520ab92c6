// The Linux program.
#include <cstdio>
#include <string>
#include <vector>

#include "hid/hid_platform_linux.h"
#include "shell/access_warning_linux.h"
#include "shell/barograph_drawing.h"
#include "shell/desktop_notification_linux.h"
#include "shell/main_window_linux.h"
#include "shell/start_up.h"
#include "shell/window_history.h"
#include "shell/window_menu_linux.h"
#include "shell/window_options.h"

int main(int argc, char** argv) {
  Failure failure;
  if (!ApplyWindowOptions(std::vector<std::string>(argv + (argc > 0), argv + argc), failure)) {
    std::fprintf(stderr, "usb-barometer: %s\n", FailureText(failure).c_str());
    return 2;
  }
  if (!WindowLogAcceptable(StartOptions, failure)) {
    std::fprintf(stderr, "usb-barometer: %s\n", FailureText(failure).c_str());
    return 1;
  }
  SetNodeRefusedHandler(WarnAboutAccess);
  WindowMenu = ShowWindowMenu;
  // Where no notification service runs, the window goes on without a word.
  ShowFallWarning = [](const UiChar* title, const UiChar* text) { SendDesktopNotification(title, text); };
  const MonitorDisplay& display = StartWindowHistory(StartOptions, MainWindowDisplay);
  const int code = RunMonitor(MainWindowShell, display);
  // A barograph still being drawn is let finish before the log closes.
  StopBarographDrawing();
  StopWindowHistory();
  return code;
}
