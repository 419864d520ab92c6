// For scripts on an X server of their own ($DISPLAY):
//   x_window_tool_linux wait                  waits for the monitor's window
//   x_window_tool_linux close                 asks it to close (WM_DELETE_WINDOW)
//   x_window_tool_linux first-values PROGRAM  starts PROGRAM, prints the
//       milliseconds until the first value is on screen, then closes it and
//       prints its exit code
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "monitor/poll.h"
#include "monitor/texts.h"
#include "shell/window_layout.h"
#include "tests/shell/x_session_linux.h"

namespace {

using namespace std::chrono_literals;

// The value text is blue, RGB(0, 0, 255), and nothing else in the window is;
// its small letters are smoothed, so "clearly blue" is what counts.
bool FieldShowsValue(const XSession& session, Window window) {
  const WindowPlace place = session.Place(window);
  const ControlLayout& field = MainControls[PressureMmHgField];
  const Pixels pixels = session.Capture(place.X + field.X, place.Y + field.Y, field.Width, field.Height);
  for (const std::uint32_t p : pixels.Rgb) {
    const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
    if (b > r + 0x80 && b > g + 0x80) return true;
  }
  return false;
}

int CloseAndWait(const XSession& session, pid_t pid) {
  if (const auto window = session.FindWindowTitled(WindowTitleText)) session.SendCloseRequest(*window);
  int status = 0;
  if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30s)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (argc < 2 || !display) {
    std::fprintf(stderr, "usage: DISPLAY=:n x_window_tool_linux wait|close|first-values PROGRAM\n");
    return 2;
  }
  const XSession session{std::string(display)};
  if (!session.Ready()) return 2;
  const std::string command = argv[1];
  if (command == "wait") {
    return WaitUntil([&] { return session.FindWindowTitled(WindowTitleText).has_value(); }, 30s) ? 0 : 1;
  }
  if (command == "close") {
    const auto window = session.FindWindowTitled(WindowTitleText);
    if (!window) return 1;
    session.SendCloseRequest(*window);
    return 0;
  }
  if (command == "first-values" && argc >= 3) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      execv(argv[2], argv + 2);
      _exit(127);
    }
    std::optional<Window> window;
    const bool shown = WaitUntil(
        [&] {
          if (!window) window = session.FindWindowTitled(WindowTitleText);
          return window && FieldShowsValue(session, *window);
        },
        10s, 1ms);
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    const int exitCode = CloseAndWait(session, pid);
    if (!shown) return 1;
    std::printf("%.1f %d\n", elapsed.count(), exitCode);
    return 0;
  }
  return 2;
}
