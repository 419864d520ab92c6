#pragma once
// The main window on FLTK: the thirteen controls of the shared layout, the
// status picture with its tooltip, and the close request.
#include <cstdint>

#include <FL/Enumerations.H>

#include "monitor/poll.h"
#include "shell/start_up.h"

// One sans face at one size for every control: the widest readings,
// "16106986.3" and "-250757.1", still fit the 40 pixels inside a field.
inline constexpr Fl_Font ControlFont = FL_HELVETICA;
inline constexpr Fl_Fontsize ControlFontSize = 7;

// Set by the window's close button (or the window manager's close command);
// ends the event loop.
extern bool CloseRequested;

// Builds the window with its controls, centred on the primary screen, and
// shows it; the status tooltip reads "Устройство не подключено".
void CreateMainWindow();
// Destroys the tooltip and then the window with its controls.
void DestroyMainWindow();

void SetValueText(std::int32_t field, const UiChar* text);
// The text is kept by pointer: only the fixed status texts are passed in.
void SetStatusTooltip(const UiChar* text);
void ShowStatusIcon(std::int32_t slot);

// The three operations above, as the poll takes them.
extern const MonitorDisplay MainWindowDisplay;
// The window, its poll timer and event loop, as start-up takes them.
extern const ShellWindow MainWindowShell;
