// The Linux program.
#include "shell/main_window_linux.h"
#include "shell/start_up.h"

int main() { return RunMonitor(MainWindowShell, MainWindowDisplay); }
