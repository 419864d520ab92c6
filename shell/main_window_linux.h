#pragma once
// The main window on FLTK: the thirteen controls of the shared layout, the
// status picture with its tooltip, and the close request.
#include <cstdint>

#include <FL/Enumerations.H>

#include "monitor/poll.h"
#include "shell/start_up.h"

// One sans face for every control. At 10 pixels DejaVu Sans has the 8-pixel
// capitals of the Windows window's font, and every label and every ordinary
// reading ("1999.9", even "-9999.9") fits its control at that size.
inline constexpr Fl_Font ControlFont = FL_HELVETICA;
inline constexpr Fl_Fontsize ControlFontSize = 10;
// A value text too wide for its field at full size is drawn smaller, down to
// this many pixels at every scale: the widest readings there are,
// "16106986.3" and "21474836.5", fit the 40 pixels inside a field at 7.
inline constexpr Fl_Fontsize SmallestValueFontSize = 7;

// The colours of the Windows window under Wine's default scheme: the button
// face, and the two sides of a thin sunken edge. 0xRRGGBB.
inline constexpr std::uint32_t ButtonFaceColour = 0xF5F5F5;
inline constexpr std::uint32_t ButtonShadowColour = 0xA6A6A6;
inline constexpr std::uint32_t ButtonHighlightColour = 0xFFFFFF;

// Set by the window's close button (or the window manager's close command);
// ends the event loop.
extern bool CloseRequested;

// Run on a right click in the window with the click's point; null (as by
// default) for nothing.
extern void (*WindowMenu)(int x, int y);

// What every length of the window is multiplied by: 1, 1.5, 2 and so on.
// CreateMainWindow sets it from the desktop's setting; 1 without one.
extern double WindowScale;

// The scale the desktop asks for: GDK_SCALE when it is a positive number,
// otherwise Xft.dpi / 96, otherwise 1 (either may be null). Rounded to a step
// of 0.5, at least 1, and lowered until the window with room for its frame
// fits a screen of the given size.
double ChooseWindowScale(const char* xftDpi, const char* gdkScale, int screenWidth, int screenHeight);
// The same for the X server's resources as they are now (Xft.dpi, as xrdb
// sets it), the environment's GDK_SCALE and the primary screen's work area.
double ReadDesktopScale();

// Builds the window with its controls, centred on the primary screen, and
// shows it; the status tooltip reads "Устройство не подключено".
void CreateMainWindow();
// Destroys the tooltip and then the window with its controls.
void DestroyMainWindow();

void SetValueText(std::int32_t field, const UiChar* text);
// The text is copied: the caller may let it go at once.
void SetStatusTooltip(const UiChar* text);
void ShowStatusIcon(std::int32_t slot);

// The three operations above, as the poll takes them. Called on the poll
// thread they are kept, and the window's thread is woken to show them only
// when they differ from what it shows.
extern const MonitorDisplay MainWindowDisplay;
// The window, its poll (on a thread of its own; on FLTK's timer where no
// thread can be had) and event loop, as start-up takes them. The loop's end
// stops the poll.
extern const ShellWindow MainWindowShell;
