#pragma once
// Unattended logging from every log-on, the counterpart of the Linux user
// unit: on Windows a per-user Run value that starts "watch --log" into
// %LOCALAPPDATA%\usb-barometer\barometer.csv through the windowless launcher.

// Whether this build offers the autostart command.
extern const bool AutostartOffered;

// Writes (on) or removes (off) the Run value, and says so on standard output.
// Returns 0 when done, 1 (ExitFailure) when the registry, the log's folder or
// the launcher beside the reader fails it.
int SetLogAtLogon(bool on);
