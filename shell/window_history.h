#pragma once
// The history the window keeps with --log: a row a reading through the
// reader's own log writer, the 3-hour change in the weather's tooltip, and
// the barograph of the last 72 hours.
#include <string>

#include "monitor/poll.h"
#include "monitor/pressure_tendency.h"
#include "shell/window_options.h"

// With a log path: opens the log (making its folder when missing) and
// appends each reading the window shows from now on. Gives the display the
// poll is to work through: the window's own with a tooltip that carries the
// 3-hour change. Without a log path it gives the window's display itself
// and keeps nothing.
const MonitorDisplay& StartWindowHistory(const WindowOptions& options, const MonitorDisplay& window);
// Whether the --log given can be a log at all: false, with failure filled,
// when it names a FIFO, a device or a folder ("cannot log to X: it is a
// FIFO, not a log file"). Looked at without waiting on it; the window then
// does not start.
bool WindowLogAcceptable(const WindowOptions& options, Failure& failure);
// Puts the rows on the disk and closes the log.
void StopWindowHistory();

// The weather's text followed by the change over 3 hours, or by the words
// that the log does not reach back so far.
UiString ThreeHourTooltip(const UiChar* weather, const ThreeHourTendency& change);

// The warning of a fast fall, once a fall: each platform shows it its own
// way (a desktop notification, a balloon) and never waits. Null: not shown.
extern void (*ShowFallWarning)(const UiChar* title, const UiChar* text);
// The warning's text: the change in hPa and in mmHg.
UiString FallWarningText(const ThreeHourTendency& change);

// The log's last three days (plot's default) drawn into the picture (PNG
// when its name ends in .png, else SVG), of sea-level pressure when the
// window's elevation is given. All UTF-8; true when written.
bool WriteBarograph(const std::string& log, const std::string& picture, const std::string& elevation = "");
