#pragma once
// Test helpers for the Linux window: a private X server (Xvfb), screenshots
// and window properties through Xlib, and reference drawings made with FLTK
// on the same server, so that the same fonts and the same rendering apply.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct Pixels {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Rgb;  // 0xRRGGBB, row after row

  std::uint32_t At(int x, int y) const { return Rgb[static_cast<std::size_t>(y * Width + x)]; }
  Pixels Crop(int x, int y, int w, int h) const;
};

// Counts the pixels that differ by more than the tolerance in any channel;
// the first of them is described in where.
int CountDifferences(const Pixels& a, const Pixels& b, int tolerance, std::string* where = nullptr);

// Polls the condition until it holds or the time limit has passed.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::milliseconds(10000),
               std::chrono::milliseconds interval = std::chrono::milliseconds(20));

struct WindowPlace {
  int X = 0, Y = 0, Width = 0, Height = 0;
  bool Viewable = false;
  bool OverrideRedirect = false;
};

// An Xvfb of its own on a free display, with one connection to it that FLTK
// in this process shares unless told otherwise.
class XSession {
 public:
  enum class Fltk { Shared, Apart };
  XSession(int width, int height, Fltk fltk = Fltk::Shared);
  // Joins a server that is already running (e.g. ":5") instead of starting one.
  explicit XSession(const std::string& existingDisplay);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool Ready() const { return Connection != nullptr; }
  const std::string& Name() const { return DisplayName; }
  Display* X() const { return Connection; }
  int ScreenWidth() const { return Width; }
  int ScreenHeight() const { return Height; }

  std::vector<Window> TopLevelWindows() const;
  std::optional<Window> FindWindowTitled(const std::string& title) const;
  WindowPlace Place(Window window) const;
  std::string Title(Window window) const;
  std::vector<long> CardinalProperty(Window window, const char* name) const;
  // The part of the screen the window covers (whatever is on top).
  Pixels Capture(int x, int y, int w, int h) const;
  Pixels CaptureWindow(Window window) const;

  void SendCloseRequest(Window window) const;
  void Focus(Window window) const;
  void MovePointer(int x, int y) const;
  // A plain window of this process, mapped, to take the focus away.
  Window MakeOtherWindow(int x, int y, int w, int h) const;

 private:
  int Width;
  int Height;
  int ServerPid = -1;
  bool SharedWithFltk = true;
  std::string DisplayName;
  Display* Connection = nullptr;
};

// Starts a program on the session's display with the given environment
// settings added ("NAME=value", each in place of an inherited one; DISPLAY
// and LD_PRELOAD are always replaced), killed
// should this process die first; the process id, or -1.
int StartOnDisplay(const XSession& session, const std::vector<std::string>& argv,
                   const std::vector<std::string>& settings);

// Draws into an offscreen image of the given size with FLTK and reads it back.
Pixels RenderReference(int w, int h, const std::function<void()>& draw);
