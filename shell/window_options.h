#pragma once
// The window's command-line options. Without any the window is exactly the
// plain monitor; each option here is also carried into the login entry.
#include <string>
#include <vector>

#include "monitor/failure.h"
#include "monitor/ui_text.h"

struct WindowOptions {
  // The CSV log kept with --log, as an absolute path; empty without it.
  UiString LogPath;
  // The station's height with --elevation, as given; empty without it.
  UiString Elevation;
  // The fast fall's threshold in hPa, or "off", with --fall-warning; empty
  // for the marine forecasts' 3.6 hPa.
  UiString FallWarning;
  // The correction in hPa with --pressure-offset, as given; empty without it.
  UiString PressureOffset;
};

// One option that takes a value: its name and where its value goes.
struct WindowOptionRow {
  const UiChar* Name;
  UiString WindowOptions::*Value;
  // Relative paths are made absolute, so a login entry finds the same file.
  bool IsPath;
  // What the value is, for the usage line.
  const char* Shown;
};

inline constexpr WindowOptionRow WindowOptionTable[] = {
    {UI_TEXT("--log"), &WindowOptions::LogPath, true, "FILE.csv"},
    {UI_TEXT("--elevation"), &WindowOptions::Elevation, false, "METRES"},
    {UI_TEXT("--fall-warning"), &WindowOptions::FallWarning, false, "HPA|off"},
    {UI_TEXT("--pressure-offset"), &WindowOptions::PressureOffset, false, "HPA"},
};

// What the window was started with; empty unless main parsed options.
extern WindowOptions StartOptions;

// The arguments after the program's name. False for an unknown option or
// one without its value (options is then left as it was).
bool ParseWindowOptions(const std::vector<UiString>& arguments, WindowOptions& options);
// "[--log FILE.csv] [--elevation METRES] ...", for a usage line.
std::string WindowOptionUsage();
// The given options as arguments again, in the table's order: what a login
// entry starts the window with.
std::vector<UiString> WindowOptionArguments(const WindowOptions& options);

// Parses the arguments into StartOptions and hands the monitor what they ask
// of it (the pressure at sea level). False, with failure filled, for anything it
// does not know or a value it cannot take; nothing is applied then.
bool ApplyWindowOptions(const std::vector<UiString>& arguments, Failure& failure);
