// The Linux program.
#include <cstdio>
#include <string>
#include <vector>

#include "shell/main_window_linux.h"
#include "shell/start_up.h"
#include "shell/window_history.h"
#include "shell/window_menu_linux.h"
#include "shell/window_options.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!ParseWindowOptions(arguments, StartOptions)) {
    std::fprintf(stderr, "usage: usb-barometer %s\n", WindowOptionUsage().c_str());
    return 2;
  }
  WindowMenu = ShowWindowMenu;
  const MonitorDisplay& display = StartWindowHistory(StartOptions, MainWindowDisplay);
  const int code = RunMonitor(MainWindowShell, display);
  StopWindowHistory();
  return code;
}
