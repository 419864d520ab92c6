#include "log/log_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string SystemErrorText(unsigned long code) { return std::strerror(static_cast<int>(code)); }

std::FILE* OpenPlotFile(const char* utf8Path, const char* mode) { return std::fopen(utf8Path, mode); }

bool SeekPlotFile(std::FILE* file, std::int64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::int64_t PlotFileSize(std::FILE* file) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

std::string PartFileBeside(const char* utf8Path) {
  return std::string(utf8Path) + ".part-" + std::to_string(static_cast<long>(getpid()));
}

bool ReplacePlotFile(const char* fromUtf8, const char* toUtf8, std::string* why) {
  if (std::rename(fromUtf8, toUtf8) == 0) return true;
  *why = SystemErrorText(errno);
  return false;
}

void RemovePlotFile(const char* utf8Path) { ::unlink(utf8Path); }

FileHandle OpenAppendFile(const std::string& utf8Path, std::string& why) {
  const int fd = ::open(utf8Path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    why = SystemErrorText(errno);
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
  // After a short write the rest goes once more, which either goes out too
  // or says why not (a full disk); the caller then takes the part back.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t more = ::write(static_cast<int>(file), bytes.data() + done, bytes.size() - done);
    if (more < 0 && errno == EINTR) continue;
    if (more <= 0) {
      why = more < 0 ? SystemErrorText(errno) : "only part of a row could be written";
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
