#pragma once
// The Linux side of the window's menu: a popup on a right click, the XDG
// autostart entry and the viewer started through xdg-open.
#include <string>
#include <vector>

#include "monitor/ui_text.h"

// Pops the menu up at the given point of the window and runs what is chosen.
void ShowWindowMenu(int x, int y);

// $XDG_CONFIG_HOME/autostart/usb-barometer.desktop ($HOME/.config without
// it); "" when neither is known.
std::string AutostartEntryPath();
// The program as the login entry names it, from where /proc/self/exe leads
// (running) and the PATH: its installed path, without the " (deleted)" the
// kernel adds once an upgrade has replaced the file under the running
// program; only its name when the PATH finds that very file first.
std::string LoginProgram(const std::string& running, const std::string& path);
// Why an argument cannot be written into the entry: its text follows the
// words that say where it is ("в пути к журналу"); "" when it can. The
// entry is UTF-8, and its values hold no control character (U+0000-U+001F,
// U+007F).
UiString ExecRefusal(const std::string& argument);
// The Exec value for these arguments, quoted and escaped as desktop entries
// want it; "" when an argument cannot be written in one (ExecRefusal).
std::string DesktopExecValue(const std::vector<std::string>& arguments);
// The whole entry that starts the program with these arguments.
std::string AutostartEntryText(const std::vector<std::string>& arguments);

// A folder of this user's own for the pictures: usb-barometer in
// $XDG_RUNTIME_DIR, made when missing; without a runtime folder of the
// user's alone, one made afresh under $TMPDIR (or /tmp) once a run. "" with
// the reason in why when it cannot be made or is not this user's alone
// (another user's, or open to others).
std::string PictureFolder(UiString& why);
// Starts the program detached from the window: it is not our child and
// outlives us. True when it was started.
bool StartDetached(const std::vector<std::string>& arguments);
