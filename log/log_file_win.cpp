// rand_s, the system's random numbers, is declared only when asked for.
#define _CRT_RAND_S
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/log_file.h"
#include "log/system_text.h"

namespace {

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

bool IsDiskFull(DWORD code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

}  // namespace

std::string WriteErrorText(int errnoValue) {
  return errnoValue == ENOSPC ? std::string(DiskFullReason) : std::string(std::strerror(errnoValue));
}

namespace {

std::string ErrorWords(DWORD code) { return IsDiskFull(code) ? std::string(DiskFullReason) : SystemErrorText(code); }

// What a name leads to that is no file on a disk, as a log's refusal says it.
std::string NotALogFileText(const char* what) { return std::string("it is ") + what + ", not a log file"; }

// Opens a log by its name. A folder cannot be opened as a file; a device or
// a pipe opens at once (a pipe with no free end fails at once) and is then
// refused. The names are UTF-8; the system's are UTF-16.
HANDLE OpenLog(const char* utf8Path, DWORD access, DWORD disposition, Failure& failure, bool* notAFile) {
  if (notAFile) *notAFile = false;
  const std::wstring path = WideFromUtf8(utf8Path);
  const HANDLE file = path.empty()
                          ? INVALID_HANDLE_VALUE
                          : CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = path.empty() ? ERROR_INVALID_NAME : GetLastError();
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      failure = OwnFailure(NotALogFileText("a folder"));
      if (notAFile) *notAFile = true;
    } else {
      failure = SystemFailure(ErrorWords(error));
    }
    return INVALID_HANDLE_VALUE;
  }
  const DWORD type = GetFileType(file);
  if (type != FILE_TYPE_DISK) {
    CloseHandle(file);
    failure = OwnFailure(NotALogFileText(type == FILE_TYPE_PIPE   ? "a pipe"
                                         : type == FILE_TYPE_CHAR ? "a device"
                                                                  : "no file on a disk"));
    if (notAFile) *notAFile = true;
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// The C runtime's stream over a handle, which it then owns; null with failure.
std::FILE* StreamOf(HANDLE file, int flags, const char* mode, Failure& failure) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    failure = OwnFailure("the C runtime cannot take it");
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, mode);
  if (!stream) {
    failure = SystemFailure(WriteErrorText(errno));
    _close(fd);
  }
  return stream;
}

// Sixteen hex digits from the system's random numbers.
std::string RandomName() {
  unsigned int high = 0, low = 0;
  if (rand_s(&high) != 0 || rand_s(&low) != 0) {
    // Without them the name is only harder to guess; CREATE_NEW keeps it safe.
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    high ^= GetCurrentProcessId();
    low ^= static_cast<unsigned int>(counter.QuadPart);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", high, low);
  return text;
}

// The last part of a name, for the device names every folder has.
std::string LastPartUpper(const char* utf8Path) {
  std::string part = utf8Path;
  const std::size_t slash = part.find_last_of("\\/:");
  if (slash != std::string::npos) part.erase(0, slash + 1);
  for (char& c : part) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return part;
}

}  // namespace

std::FILE* OpenLogToRead(const char* utf8Path, Failure& failure, bool* notAFile) {
  const HANDLE file = OpenLog(utf8Path, GENERIC_READ, OPEN_EXISTING, failure, notAFile);
  return file == INVALID_HANDLE_VALUE ? nullptr : StreamOf(file, _O_RDONLY, "rb", failure);
}

bool SeekPlotFile(std::FILE* file, std::int64_t offset) { return _fseeki64(file, offset, SEEK_SET) == 0; }

std::int64_t PlotFileSize(std::FILE* file) {
  const __int64 at = _ftelli64(file);
  if (at < 0 || _fseeki64(file, 0, SEEK_END) != 0) return -1;
  const __int64 size = _ftelli64(file);
  if (_fseeki64(file, at, SEEK_SET) != 0) return -1;
  return size;
}

bool WrittenInPlace(const char* utf8Path) {
  // The device namespace (pipes among them), and the devices whose names
  // stand in every folder.
  if (std::string_view(utf8Path).starts_with("\\\\.\\")) return true;
  static const char* const Devices[] = {"CON",  "CONOUT$", "NUL",  "PRN",  "AUX",  "COM1",
                                        "COM2", "COM3",    "COM4", "LPT1", "LPT2", "LPT3"};
  const std::string last = LastPartUpper(utf8Path);
  for (const char* device : Devices) {
    if (last == device) return true;
  }
  return false;
}

std::FILE* OpenInPlace(const char* utf8Path, Failure& failure) {
  const std::wstring path = WideFromUtf8(utf8Path);
  const HANDLE file = path.empty() ? INVALID_HANDLE_VALUE
                                   : CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    failure = SystemFailure(ErrorWords(path.empty() ? ERROR_INVALID_NAME : GetLastError()));
    return nullptr;
  }
  return StreamOf(file, _O_WRONLY, "wb", failure);
}

std::FILE* CreateFileBeside(const char* utf8Path, std::string& partPath, Failure& failure) {
  // A name already taken, by chance or planted, is passed over for another.
  for (int attempt = 0; attempt < BesideNameTries; ++attempt) {
    partPath = std::string(utf8Path) + ".part-" + RandomName();
    // CREATE_NEW never opens what is there, a link included.
    const HANDLE file = CreateFileW(WideFromUtf8(partPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      failure = SystemFailure(ErrorWords(error));
      return nullptr;
    }
    std::FILE* stream = StreamOf(file, _O_WRONLY, "wb", failure);
    if (!stream) DeleteFileW(WideFromUtf8(partPath).c_str());
    return stream;
  }
  failure = OwnFailure("no free name for a file beside it");
  return nullptr;
}

bool ReplacePlotFile(const char* fromUtf8, const char* toUtf8, Failure& failure) {
  if (MoveFileExW(WideFromUtf8(fromUtf8).c_str(), WideFromUtf8(toUtf8).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  failure = SystemFailure(ErrorWords(GetLastError()));
  return false;
}

void RemovePlotFile(const char* utf8Path) { DeleteFileW(WideFromUtf8(utf8Path).c_str()); }
FileHandle OpenAppendFile(const std::string& utf8Path, Failure& failure, bool* notAFile) {
  // Append access only: every write goes to the end of the file in one
  // piece, and nothing here can overwrite what is there.
  // Others may read it as it grows, and rotate or delete it: the writer
  // notices that and opens the name again.
  const HANDLE file =
      OpenLog(utf8Path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE, OPEN_ALWAYS, failure, notAFile);
  return file == INVALID_HANDLE_VALUE ? NoFile : reinterpret_cast<FileHandle>(file);
}

std::int64_t FileSize(FileHandle file) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(AsHandle(file), &size) ? size.QuadPart : -1;
}

std::int64_t ReadFileAt(FileHandle file, std::int64_t offset, char* buffer, std::size_t length) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(AsHandle(file), buffer, static_cast<DWORD>(length), &got, &at)) {
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got;
}

namespace {

bool IdentityOfHandle(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity = FileIdentity{info.dwVolumeSerialNumber,
                          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

// The writers' lock: one byte far beyond any log's end, so it never
// stands in the way of a read or a write.
constexpr DWORD HeaderLockHigh = 0x7FFFFFFF;

}  // namespace

bool IdentityOfFile(FileHandle file, FileIdentity& identity) {
  FILE_STANDARD_INFO standard{};
  if (GetFileInformationByHandleEx(AsHandle(file), FileStandardInfo, &standard, sizeof standard) &&
      standard.DeletePending) {
    return false;
  }
  return IdentityOfHandle(AsHandle(file), identity);
}

bool IdentityOfPath(const std::string& utf8Path, FileIdentity& identity) {
  const HANDLE file = CreateFileW(WideFromUtf8(utf8Path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOfHandle(file, identity);
  CloseHandle(file);
  return known;
}

bool LockLogWriters(FileHandle file) {
  for (int attempt = 0; attempt < LockLogTries; ++attempt) {
    OVERLAPPED at{};
    at.OffsetHigh = HeaderLockHigh;
    if (LockFileEx(AsHandle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
    if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) return false;
    Sleep(LockLogPauseMs);
  }
  return false;
}

void UnlockLogWriters(FileHandle file) {
  OVERLAPPED at{};
  at.OffsetHigh = HeaderLockHigh;
  UnlockFileEx(AsHandle(file), 0, 1, 0, &at);
}

bool TruncateFile(FileHandle file, std::int64_t size) {
  // The log's own handle may only append: a second one may cut.
  const HANDLE cutter =
      ReOpenFile(AsHandle(file), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (cutter == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at{};
  at.QuadPart = size;
  const bool cut = SetFilePointerEx(cutter, at, nullptr, FILE_BEGIN) && SetEndOfFile(cutter);
  CloseHandle(cutter);
  return cut;
}

bool AppendToFile(FileHandle file, std::string_view bytes, Failure& failure, std::size_t* written) {
  DWORD done = 0;
  if (written) *written = 0;
  if (!WriteFile(AsHandle(file), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr)) {
    failure = SystemFailure(ErrorWords(GetLastError()));
    return false;
  }
  if (written) *written = done;
  if (done != bytes.size()) {
    failure = OwnFailure("only part of a row could be written (is the disk full?)");
    return false;
  }
  return true;
}

bool SyncFile(FileHandle file) { return FlushFileBuffers(AsHandle(file)) != 0; }

void CloseFile(FileHandle file) { CloseHandle(AsHandle(file)); }
