#include "tests/shell/x_session_linux.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>
#include <thread>

Pixels Pixels::Crop(int x, int y, int w, int h) const {
  Pixels part{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w * h), 0)};
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) part.Rgb[static_cast<std::size_t>(row * w + col)] = At(x + col, y + row);
  return part;
}

int CountDifferences(const Pixels& a, const Pixels& b, int tolerance, std::string* where) {
  if (a.Width != b.Width || a.Height != b.Height) {
    if (where) *where = "sizes differ";
    return a.Width * a.Height + 1;
  }
  int count = 0;
  for (int y = 0; y < a.Height; ++y) {
    for (int x = 0; x < a.Width; ++x) {
      const std::uint32_t p = a.At(x, y), q = b.At(x, y);
      bool differs = false;
      for (int shift = 0; shift <= 16; shift += 8) {
        const int d = static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) differs = true;
      }
      if (!differs) continue;
      if (count++ == 0 && where) {
        char text[96];
        std::snprintf(text, sizeof text, "first at (%d, %d): %06X instead of %06X", x, y, static_cast<unsigned>(p),
                      static_cast<unsigned>(q));
        *where = text;
      }
    }
  }
  return count;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds interval) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(interval);
  }
}

XSession::XSession(int width, int height, Fltk fltk)
    : Width(width), Height(height), SharedWithFltk(fltk == Fltk::Shared) {
  int ready[2];
  if (pipe(ready) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    // The server goes with the tests however they end.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Its notes about displays already taken are of no interest.
    if (const int null = open("/dev/null", O_WRONLY); null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    const std::string fd = std::to_string(ready[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  if (pid < 0) {
    close(ready[0]);
    return;
  }
  ServerPid = pid;
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  pollfd wait{ready[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && poll(&wait, 1, 10000) > 0) {
    char buffer[16];
    const ssize_t got = read(ready[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  close(ready[0]);
  if (number.empty()) return;
  DisplayName = ":" + std::to_string(std::atoi(number.c_str()));
  Connection = XOpenDisplay(DisplayName.c_str());
  if (!Connection || !SharedWithFltk) return;
  fl_open_display(Connection);
  // The program takes its colours this way too.
  Fl::get_system_colors();
}

XSession::XSession(const std::string& existingDisplay) : Width(0), Height(0), DisplayName(existingDisplay) {
  Connection = XOpenDisplay(DisplayName.c_str());
  if (!Connection) return;
  Width = DisplayWidth(Connection, DefaultScreen(Connection));
  Height = DisplayHeight(Connection, DefaultScreen(Connection));
  fl_open_display(Connection);
}

XSession::~XSession() {
  // FLTK keeps a shared connection; the process ends with the tests.
  if (Connection && !SharedWithFltk) XCloseDisplay(Connection);
  if (ServerPid > 0) {
    kill(ServerPid, SIGTERM);
    waitpid(ServerPid, nullptr, 0);
  }
}

std::vector<Window> XSession::TopLevelWindows() const {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> windows;
  if (XQueryTree(Connection, DefaultRootWindow(Connection), &root, &parent, &children, &count)) {
    windows.assign(children, children + count);
    if (children) XFree(children);
  }
  return windows;
}

std::string XSession::Title(Window window) const {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  const Atom name = XInternAtom(Connection, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(Connection, "UTF8_STRING", False);
  if (XGetWindowProperty(Connection, window, name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), items);
    XFree(data);
  }
  return title;
}

std::optional<Window> XSession::FindWindowTitled(const std::string& title) const {
  for (const Window window : TopLevelWindows()) {
    if (Place(window).Viewable && Title(window) == title) return window;
  }
  return std::nullopt;
}

WindowPlace XSession::Place(Window window) const {
  WindowPlace place;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(Connection, window, &attributes)) return place;
  Window child = 0;
  XTranslateCoordinates(Connection, window, DefaultRootWindow(Connection), 0, 0, &place.X, &place.Y, &child);
  place.Width = attributes.width;
  place.Height = attributes.height;
  place.Viewable = attributes.map_state == IsViewable;
  place.OverrideRedirect = attributes.override_redirect;
  return place;
}

std::vector<long> XSession::CardinalProperty(Window window, const char* name) const {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(Connection, window, XInternAtom(Connection, name, False), 0, 1 << 20, False, XA_CARDINAL,
                         &type, &format, &items, &after, &data) == Success &&
      data) {
    if (format == 32) {
      const long* longs = reinterpret_cast<const long*>(data);
      values.assign(longs, longs + items);
    }
    XFree(data);
  }
  return values;
}

Pixels XSession::Capture(int x, int y, int w, int h) const {
  if (w <= 0 || h <= 0) return {};
  Pixels shot{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w * h), 0)};
  XSync(Connection, False);
  XImage* image = XGetImage(Connection, DefaultRootWindow(Connection), x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image) return shot;
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      const unsigned long p = XGetPixel(image, col, row);
      const auto channel = [p](unsigned long mask) {
        unsigned long value = p & mask;
        while (mask && !(mask & 1)) {
          mask >>= 1;
          value >>= 1;
        }
        return static_cast<std::uint32_t>(value & 0xFF);
      };
      shot.Rgb[static_cast<std::size_t>(row * w + col)] =
          channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask);
    }
  }
  XDestroyImage(image);
  return shot;
}

Pixels XSession::CaptureWindow(Window window) const {
  const WindowPlace place = Place(window);
  return Capture(place.X, place.Y, place.Width, place.Height);
}

void XSession::SendCloseRequest(Window window) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(Connection, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(Connection, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(Connection, window, False, NoEventMask, &event);
  XSync(Connection, False);
}

void XSession::Focus(Window window) const {
  XSetInputFocus(Connection, window, RevertToPointerRoot, CurrentTime);
  XSync(Connection, False);
}

void XSession::MovePointer(int x, int y) const {
  XWarpPointer(Connection, None, DefaultRootWindow(Connection), 0, 0, 0, 0, x, y);
  XSync(Connection, False);
}

Window XSession::MakeOtherWindow(int x, int y, int w, int h) const {
  const Window window = XCreateSimpleWindow(Connection, DefaultRootWindow(Connection), x, y, static_cast<unsigned>(w),
                                            static_cast<unsigned>(h), 0, 0, 0xFFFFFF);
  XMapWindow(Connection, window);
  XSync(Connection, False);
  return window;
}

Pixels RenderReference(int w, int h, const std::function<void()>& draw) {
  Pixels image{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w * h), 0)};
  Fl_Offscreen offscreen = fl_create_offscreen(w, h);
  fl_begin_offscreen(offscreen);
  draw();
  std::vector<uchar> rgb(static_cast<std::size_t>(w * h * 3));
  fl_read_image(rgb.data(), 0, 0, w, h);
  fl_end_offscreen();
  fl_delete_offscreen(offscreen);
  for (std::size_t i = 0; i < image.Rgb.size(); ++i)
    image.Rgb[i] =
        static_cast<std::uint32_t>(rgb[3 * i]) << 16 | static_cast<std::uint32_t>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  return image;
}

int StartOnDisplay(const XSession& session, const std::vector<std::string>& argv,
                   const std::vector<std::string>& settings) {
  std::vector<std::string> environment;
  // A setting given replaces the inherited one of its name.
  const auto replaced = [&](const std::string& entry) {
    for (const std::string& setting : settings)
      if (entry.compare(0, setting.find('=') + 1, setting, 0, setting.find('=') + 1) == 0) return true;
    return false;
  };
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("LD_PRELOAD=", 0) != 0 && !replaced(entry))
      environment.push_back(entry);
  }
  environment.push_back("DISPLAY=" + session.Name());
  environment.insert(environment.end(), settings.begin(), settings.end());
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}
