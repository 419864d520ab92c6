// The reader's system calls on Windows.
#include <windows.h>

#include <string>

#include "cli/reading.h"
#include "cli/system.h"

namespace {

volatile LONG Stop = 0;
HANDLE StopEvent = nullptr;

// Windows ends the process as soon as the handler of a closed console (or
// of a logoff or shutdown) returns, and 5 seconds later in any case. The
// handler waits, so the main thread can sync and close the log; the end of
// the program takes this thread with it.
constexpr DWORD ClosingGraceMs = 4500;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      InterlockedExchange(&Stop, 1);
      if (StopEvent) SetEvent(StopEvent);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      InterlockedExchange(&Stop, 1);
      if (StopEvent) SetEvent(StopEvent);
      Sleep(ClosingGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string ErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buffer),
                     0, nullptr);
  std::string text = length && buffer ? Utf8FromUi(buffer) : "error " + std::to_string(error);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
  return text;
}

// The code page that redirected output is written in: the console's, so a
// `type` or `more` there shows it right (after `chcp 65001` that is UTF-8),
// or the OEM code page when the program has no console at all.
UINT RedirectedCodePage() {
  const UINT console = GetConsoleOutputCP();
  return console ? console : GetOEMCP();
}

// Text as a file or pipe on Windows wants it: in the given code page, with
// CRLF line ends. Characters the code page lacks become its default one.
std::string RedirectedText(std::string_view utf8, UINT codePage) {
  std::string crlf;
  crlf.reserve(utf8.size() + 8);
  for (const char c : utf8) {
    if (c == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
    crlf += c;
  }
  if (codePage == CP_UTF8) return crlf;
  const std::wstring wide = WideFromUtf8(crlf);
  if (wide.empty()) return {};
  const int length =
      WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return crlf;
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length, nullptr, nullptr);
  return out;
}

// A console gets wide text, whatever its code page; a pipe or file gets the
// console's code page (see RedirectedCodePage).
void WriteTo(DWORD which, std::string_view text) {
  const HANDLE out = GetStdHandle(which);
  if (!out || out == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    const std::wstring wide = WideFromUtf8(text);
    DWORD written = 0;
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  const std::string bytes = RedirectedText(text, RedirectedCodePage());
  std::string_view rest = bytes;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteFile(out, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) || written == 0) return;
    rest.remove_prefix(written);
  }
}

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

std::string Utf8FromUi(const UiChar* text) {
  if (!text || !*text) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(length - 1));
  return out;
}

void InstallStopHandlers() {
  if (!StopEvent) StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool StopRequested() { return InterlockedCompareExchange(&Stop, 0, 0) != 0; }

bool ReopenRequested() { return false; }

bool WaitForStop(std::int64_t milliseconds) {
  if (StopRequested()) return true;
  const DWORD wait = milliseconds <= 0 ? 0 : milliseconds > 86400000 ? 86400000 : static_cast<DWORD>(milliseconds);
  if (StopEvent) {
    WaitForSingleObject(StopEvent, wait);
  } else {
    Sleep(wait);
  }
  return StopRequested();
}

std::int64_t SteadyMilliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

std::string SystemErrorText(unsigned long code) { return ErrorText(code); }

void WriteOut(std::string_view text) { WriteTo(STD_OUTPUT_HANDLE, text); }
void WriteErr(std::string_view text) { WriteTo(STD_ERROR_HANDLE, text); }

FileHandle OpenAppendFile(const std::string& utf8Path, std::string& why) {
  // Append access only: every write goes to the end of the file in one
  // piece, and nothing here can overwrite what is there.
  // Others may read it as it grows, and rotate or delete it: the writer
  // notices that and opens the name again.
  const HANDLE file = CreateFileW(WideFromUtf8(utf8Path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    why = ErrorText(GetLastError());
    return NoFile;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    why = "not a regular file";
    return NoFile;
  }
  return reinterpret_cast<FileHandle>(file);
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
  for (int attempt = 0; attempt < 25; ++attempt) {
    OVERLAPPED at{};
    at.OffsetHigh = HeaderLockHigh;
    if (LockFileEx(AsHandle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
    if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) return false;
    Sleep(10);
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
  const HANDLE cutter = ReOpenFile(AsHandle(file), FILE_WRITE_DATA,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (cutter == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at{};
  at.QuadPart = size;
  const bool cut = SetFilePointerEx(cutter, at, nullptr, FILE_BEGIN) && SetEndOfFile(cutter);
  CloseHandle(cutter);
  return cut;
}

bool AppendToFile(FileHandle file, std::string_view bytes, std::string& why, std::size_t* written) {
  DWORD done = 0;
  if (written) *written = 0;
  if (!WriteFile(AsHandle(file), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr)) {
    why = ErrorText(GetLastError());
    return false;
  }
  if (written) *written = done;
  if (done != bytes.size()) {
    why = "only part of a row could be written (is the disk full?)";
    return false;
  }
  return true;
}

bool SyncFile(FileHandle file) { return FlushFileBuffers(AsHandle(file)) != 0; }

void CloseFile(FileHandle file) { CloseHandle(AsHandle(file)); }
