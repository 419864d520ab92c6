#pragma once
// What the window's two menu entries do. Each platform puts them in its own
// menu: Windows in the window's system menu, Linux on a right click.

// The barograph needs the log: without --log its entry is greyed out.
bool BarographAvailable();
// Draws the last 72 hours of the log into the user's temporary folder and
// opens the picture with the desktop's viewer; false when either failed.
bool ShowBarograph();

// The login entry: whether it exists now, and writing or removing it; true
// when it is now as asked. It starts the running program with the options
// the window was started with.
bool AutostartEntryExists();
bool SetAutostartEntry(bool wanted);
