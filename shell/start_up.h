#pragma once
// The program's start-up and shutdown order, written once over what each
// platform's window gives it.
#include "monitor/poll.h"

struct ShellWindow {
  // Builds, centres and shows the main window; 0 when it cannot be made.
  int (*CreateMainWindow)();
  // The poll's timer: first tick one period from now, each tick runs PollDevice.
  void (*ArmPollTimer)();
  // Until the close request.
  void (*RunEventLoop)();
  // The tooltip, then the window with its controls.
  void (*DestroyMainWindow)();
};

// Runs the program from start-up to shutdown; the exit code, always 0.
// Without a window no close request could ever come: what was bound is
// released at once instead of waiting for ever with nothing on screen.
int RunMonitor(const ShellWindow& window, const MonitorDisplay& display);
