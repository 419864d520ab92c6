#include "log/log_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "log/system_text.h"

std::string WriteErrorText(int errnoValue) {
  return errnoValue == ENOSPC ? DiskFullReason : SystemErrorText(static_cast<unsigned long>(errnoValue));
}

namespace {

// What a name leads to that is no regular file, as a log's refusal says it.
std::string NotALogFileText(mode_t mode) {
  const char* what = S_ISFIFO(mode)   ? "a FIFO"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISDIR(mode)  ? "a folder"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "no regular file";
  return std::string("it is ") + what + ", not a log file";
}

// Opens a log without waiting: O_NONBLOCK lets a FIFO or a device open at
// once, to be refused, and is taken off again for a regular file, whose
// reads and writes never wait anyway. A name that cannot be opened at all
// (a folder for writing, a socket) is told by what it is, if it is no
// regular file.
int OpenLog(const char* path, int flags, Failure& failure, bool* notAFile) {
  if (notAFile) *notAFile = false;
  const int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  struct stat info {};
  if (fd < 0) {
    const int error = errno;
    if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
      failure = OwnFailure(NotALogFileText(info.st_mode));
      if (notAFile) *notAFile = true;
    } else {
      failure = SystemFailure(SystemErrorText(static_cast<unsigned long>(error)));
    }
    return -1;
  }
  if (fstat(fd, &info) != 0) {
    failure = SystemFailure(SystemErrorText(errno));
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    failure = OwnFailure(NotALogFileText(info.st_mode));
    if (notAFile) *notAFile = true;
    ::close(fd);
    return -1;
  }
  const int status = fcntl(fd, F_GETFL);
  if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
    failure = SystemFailure(SystemErrorText(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sixteen hex digits from the kernel's random source.
std::string RandomName() {
  std::uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, 0) != sizeof bits) {
    // Without it the name is only harder to guess; O_EXCL keeps it safe.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    bits ^= static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ULL ^
            static_cast<std::uint64_t>(getpid()) << 32 ^ static_cast<std::uint64_t>(now.tv_sec);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

}  // namespace

std::FILE* OpenLogToRead(const char* utf8Path, Failure& failure, bool* notAFile) {
  const int fd = OpenLog(utf8Path, O_RDONLY, failure, notAFile);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "rb");
  if (!file) {
    failure = SystemFailure(SystemErrorText(errno));
    ::close(fd);
  }
  return file;
}

bool SeekPlotFile(std::FILE* file, std::int64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::int64_t PlotFileSize(std::FILE* file) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool WrittenInPlace(const char* utf8Path) {
  const std::string_view path = utf8Path;
  // Names of descriptors already open: what they lead to is never replaced
  // (a file beside /dev/stdout would go into /dev).
  if (path == "/dev/stdout" || path == "/dev/stderr" || path.starts_with("/dev/fd/") || path.starts_with("/proc/"))
    return true;
  struct stat info {};
  return ::stat(utf8Path, &info) == 0 && !S_ISREG(info.st_mode);
}

std::FILE* OpenInPlace(const char* utf8Path, Failure& failure) {
  // O_TRUNC cuts a regular file that /dev/stdout leads to, as the shell's
  // > did; a FIFO or a device takes no notice of it.
  const int fd = ::open(utf8Path, O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
  std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (!file) {
    failure = SystemFailure(WriteErrorText(errno));
    if (fd >= 0) ::close(fd);
  }
  return file;
}

std::FILE* CreateFileBeside(const char* utf8Path, std::string& partPath, Failure& failure) {
  // A name already taken, by chance or planted, is passed over for another.
  for (int attempt = 0; attempt < BesideNameTries; ++attempt) {
    partPath = std::string(utf8Path) + ".part-" + RandomName();
    // Mode 0666 is what the umask then cuts down, as for any new file.
    const int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!file) {
      failure = SystemFailure(WriteErrorText(errno));
      if (fd >= 0) {
        ::close(fd);
        ::unlink(partPath.c_str());
      }
    }
    return file;
  }
  failure = OwnFailure("no free name for a file beside it");
  return nullptr;
}

bool ReplacePlotFile(const char* fromUtf8, const char* toUtf8, Failure& failure) {
  if (std::rename(fromUtf8, toUtf8) == 0) return true;
  failure = SystemFailure(WriteErrorText(errno));
  return false;
}

void RemovePlotFile(const char* utf8Path) { ::unlink(utf8Path); }

FileHandle OpenAppendFile(const std::string& utf8Path, Failure& failure, bool* notAFile) {
  const int fd = OpenLog(utf8Path.c_str(), O_RDWR | O_APPEND | O_CREAT, failure, notAFile);
  return fd < 0 ? NoFile : fd;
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
  for (int attempt = 0; attempt < LockLogTries; ++attempt) {
    if (::flock(static_cast<int>(file), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    const timespec pause{0, LockLogPauseMs * 1000000L};
    nanosleep(&pause, nullptr);
  }
  return false;
}

void UnlockLogWriters(FileHandle file) { ::flock(static_cast<int>(file), LOCK_UN); }

bool TruncateFile(FileHandle file, std::int64_t size) {
  return ::ftruncate(static_cast<int>(file), static_cast<off_t>(size)) == 0;
}

bool AppendToFile(FileHandle file, std::string_view bytes, Failure& failure, std::size_t* written) {
  if (written) *written = 0;
  // After a short write the rest goes once more, which either goes out too
  // or says why not (a full disk); the caller then takes the part back.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t more = ::write(static_cast<int>(file), bytes.data() + done, bytes.size() - done);
    if (more < 0 && errno == EINTR) continue;
    if (more <= 0) {
      failure = more < 0 ? SystemFailure(WriteErrorText(errno)) : OwnFailure("only part of a row could be written");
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
