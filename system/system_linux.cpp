// The system calls under both front ends, on Linux.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "system/system.h"

namespace {

volatile sig_atomic_t Stop = 0;
volatile sig_atomic_t Reopen = 0;
// Standard output's reader has gone; set from any thread that writes there.
volatile sig_atomic_t OutputGone = 0;
// The handler writes a byte here, so a wait ends at once, also when the
// signal came just before the wait began.
int StopPipe[2] = {-1, -1};

void RequestStop() {
  Stop = 1;
  const char byte = 1;
  const int saved = errno;
  [[maybe_unused]] const ssize_t n = ::write(StopPipe[1], &byte, 1);
  errno = saved;
}

void OnStopSignal(int) { RequestStop(); }

void OnHangUp(int) { Reopen = 1; }

// A text goes out whole before another thread's: a write the system takes
// only in part is not mixed with another.
std::mutex OutLock;
std::mutex ErrLock;

// False when not all of it went out; errno then says why.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string Utf8FromUi(const UiChar* text) { return text ? std::string(text) : std::string(); }

void InstallStopHandlers() {
  if (StopPipe[0] < 0 && ::pipe2(StopPipe, O_CLOEXEC | O_NONBLOCK) != 0) StopPipe[0] = StopPipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A hang-up is what log rotation sends: the log is reopened, watch goes on.
  struct sigaction hangUp {};
  hangUp.sa_handler = OnHangUp;
  sigemptyset(&hangUp.sa_mask);
  sigaction(SIGHUP, &hangUp, nullptr);
  // A reader of our output that goes away must not kill us before the log is synced.
  signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return Stop != 0; }

bool ReopenRequested() {
  if (!Reopen) return false;
  Reopen = 0;
  return true;
}

// One poll() waits this long at most, well within its int of milliseconds;
// the loop then waits the rest.
constexpr std::int64_t LongestPollMs = 60000;

bool WaitForStop(std::int64_t milliseconds) {
  const std::int64_t until = SteadyMilliseconds() + milliseconds;
  while (!Stop) {
    const std::int64_t left = until - SteadyMilliseconds();
    if (left <= 0) return false;
    pollfd wait{StopPipe[0], POLLIN, 0};
    if (StopPipe[0] < 0) {
      const timespec pause{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
      nanosleep(&pause, nullptr);
    } else {
      ::poll(&wait, 1, static_cast<int>(left > LongestPollMs ? LongestPollMs : left));
    }
  }
  return true;
}

std::int64_t SteadyMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void WriteOut(std::string_view text) {
  const std::lock_guard<std::mutex> hold(OutLock);
  if (OutputGone) return;
  errno = 0;
  if (WriteAll(STDOUT_FILENO, text) || errno != EPIPE) return;
  // Quietly: the reader left on purpose (head, less); the watch ends with
  // its log synced, as after Ctrl-C.
  OutputGone = 1;
  RequestStop();
}
void WriteErr(std::string_view text) {
  const std::lock_guard<std::mutex> hold(ErrLock);
  WriteAll(STDERR_FILENO, text);
}
