#pragma once
// udev's announcements of hidraw nodes coming and going, looked at without
// waiting, so a lookup can tell whether the last enumeration still holds.

struct HidrawWatch;

// What came since the last look.
inline constexpr int HidrawQuiet = 0;     // nothing: the last enumeration still holds
inline constexpr int HidrawChanged = 1;   // a node came, went or changed
inline constexpr int HidrawOverflow = 2;  // announcements were lost: anything may have changed
inline constexpr int HidrawBroken = 3;    // the watch is of no more use

// Null when there is none to be had: no udevd, or no socket for it.
HidrawWatch* WatchHidrawNodes();
int HidrawNews(HidrawWatch* watch);
// Null is accepted.
void StopWatchingHidraw(HidrawWatch* watch);
