#pragma once
// What the window's two menu entries do. Each platform puts them in its own
// menu (Windows in the window's system menu, Linux on a right click) and
// writes the picture and the login entry its own way; the rest is
// window_menu.cpp, once.

// The barograph needs the log: without --log its entry is greyed out.
bool BarographAvailable();
// Starts drawing the last 72 hours of the log into the user's temporary
// folder, away from the window's thread; the desktop's viewer opens the
// picture once it is written. False when no drawing could start (one is
// still under way, or there is no folder for it).
bool ShowBarograph();

// The login entry: whether it exists now, and writing or removing it; true
// when it is now as asked. It starts the running program with the options
// the window was started with.
bool AutostartEntryExists();
bool SetAutostartEntry(bool wanted);
// The menu's toggle: the entry made when there is none, else removed.
bool ToggleAutostartEntry();
