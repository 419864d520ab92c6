#pragma once
// What the window's two menu entries do. Each platform puts them in its own
// menu (Windows in the window's system menu, Linux on a right click) and
// writes the picture and the login entry its own way; the rest is
// window_menu.cpp, once.
#include "monitor/ui_text.h"

// The barograph needs the log: without --log its entry is greyed out.
bool BarographAvailable();
// Starts drawing the last 72 hours of the log into a folder of the user's
// own, away from the window's thread; the desktop's viewer opens the picture
// once it is written. False, and the user told why, when no drawing could
// start (there is no folder for it); a request while one is under way is
// ignored. A drawing or viewer that fails later is told then.
bool ShowBarograph();

// The login entry: whether it exists now, and writing or removing it; true
// when it is now as asked, else false with the reason in why (the window's
// language). It starts the running program with the options the window was
// started with.
bool AutostartEntryExists();
bool SetAutostartEntry(bool wanted, UiString& why);
// The menu's toggle: the entry made when there is none, else removed; a
// failure is told with its reason.
bool ToggleAutostartEntry();

// Shows the user why a menu entry failed: a message box over the window
// (each platform its own), or what a test puts here instead.
extern void (*ShowMenuFailure)(const UiString& text);
