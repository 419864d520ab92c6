// Linux logs unattended through its systemd user unit, usb-barometer-log.service.
#include "cli/autostart.h"

#include "cli/cli.h"

const bool AutostartOffered = false;

int SetLogAtLogon(bool) { return ExitUsage; }
