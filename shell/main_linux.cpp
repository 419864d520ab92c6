// The Linux program.
#include "hid/hid_platform_linux.h"
#include "shell/access_warning_linux.h"
#include "shell/main_window_linux.h"
#include "shell/start_up.h"

int main() {
  SetBarometerRefusedHandler(WarnAboutAccess);
  return RunMonitor(MainWindowShell, MainWindowDisplay);
}
