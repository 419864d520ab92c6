#pragma once
// The Linux side of the window's menu: a popup on a right click, the XDG
// autostart entry and the viewer started through xdg-open.
#include <string>
#include <vector>

// Pops the menu up at the given point of the window and runs what is chosen.
void ShowWindowMenu(int x, int y);

// $XDG_CONFIG_HOME/autostart/usb-barometer.desktop ($HOME/.config without
// it); "" when neither is known.
std::string AutostartEntryPath();
// The Exec value for these arguments, quoted and escaped as desktop entries
// want it; "" when an argument cannot be written in one (a line break).
std::string DesktopExecValue(const std::vector<std::string>& arguments);
// The whole entry that starts the program with these arguments.
std::string AutostartEntryText(const std::vector<std::string>& arguments);

// A folder of this user's own under $TMPDIR (or /tmp) for the pictures,
// made when missing; "" when it is missing and cannot be made, or is not
// this user's alone.
std::string PictureFolder();
// Starts the program detached from the window: it is not our child and
// outlives us. True when it was started.
bool StartDetached(const std::vector<std::string>& arguments);
