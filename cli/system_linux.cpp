// The reader's system calls on Linux.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "cli/reading.h"
#include "cli/system.h"

namespace {

volatile sig_atomic_t Stop = 0;
volatile sig_atomic_t Reopen = 0;
// The handler writes a byte here, so a wait ends at once, also when the
// signal came just before the wait began.
int StopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  Stop = 1;
  const char byte = 1;
  const int saved = errno;
  [[maybe_unused]] const ssize_t n = ::write(StopPipe[1], &byte, 1);
  errno = saved;
}

void OnHangUp(int) { Reopen = 1; }

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string ErrorText(int error) { return std::strerror(error); }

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
      ::poll(&wait, 1, static_cast<int>(left > 60000 ? 60000 : left));
    }
  }
  return true;
}

std::int64_t SteadyMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string SystemErrorText(unsigned long code) { return ErrorText(static_cast<int>(code)); }

void WriteOut(std::string_view text) { WriteAll(STDOUT_FILENO, text); }
void WriteErr(std::string_view text) { WriteAll(STDERR_FILENO, text); }

FileHandle OpenAppendFile(const std::string& utf8Path, std::string& why) {
  const int fd = ::open(utf8Path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    why = ErrorText(errno);
    return NoFile;
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
    ::close(fd);
    why = "not a regular file";
    return NoFile;
  }
  return fd;
}

std::int64_t FileSize(FileHandle file) {
  struct stat info {};
  if (fstat(static_cast<int>(file), &info) != 0) return -1;
  return info.st_size;
}

std::int64_t ReadFileAt(FileHandle file, std::int64_t offset, char* buffer, std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(static_cast<int>(file), buffer + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(got);
}

bool IdentityOfFile(FileHandle file, FileIdentity& identity) {
  struct stat info {};
  if (fstat(static_cast<int>(file), &info) != 0 || info.st_nlink == 0) return false;
  identity = FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return true;
}

bool IdentityOfPath(const std::string& utf8Path, FileIdentity& identity) {
  struct stat info {};
  if (::stat(utf8Path.c_str(), &info) != 0) return false;
  identity = FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return true;
}

bool LockLogWriters(FileHandle file) {
  // A few tries over a quarter of a second: the others hold it only to
  // write one line.
  for (int attempt = 0; attempt < 25; ++attempt) {
    if (::flock(static_cast<int>(file), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    const timespec pause{0, 10 * 1000000L};
    nanosleep(&pause, nullptr);
  }
  return false;
}

void UnlockLogWriters(FileHandle file) { ::flock(static_cast<int>(file), LOCK_UN); }

bool TruncateFile(FileHandle file, std::int64_t size) {
  return ::ftruncate(static_cast<int>(file), static_cast<off_t>(size)) == 0;
}

bool AppendToFile(FileHandle file, std::string_view bytes, std::string& why, std::size_t* written) {
  if (written) *written = 0;
  ssize_t n;
  do {
    n = ::write(static_cast<int>(file), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    why = ErrorText(errno);
    return false;
  }
  // A short write: the rest once more, which either goes out too or says
  // why not (a full disk); the caller then takes the part back.
  std::size_t done = static_cast<std::size_t>(n);
  while (done < bytes.size()) {
    const ssize_t more = ::write(static_cast<int>(file), bytes.data() + done, bytes.size() - done);
    if (more < 0 && errno == EINTR) continue;
    if (more <= 0) {
      why = more < 0 ? ErrorText(errno) : "only part of a row could be written";
      if (written) *written = done;
      return false;
    }
    done += static_cast<std::size_t>(more);
  }
  if (written) *written = done;
  return true;
}

bool SyncFile(FileHandle file) { return ::fsync(static_cast<int>(file)) == 0; }

void CloseFile(FileHandle file) { ::close(static_cast<int>(file)); }
