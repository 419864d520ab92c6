#include <windows.h>

#include <string>

#include "log/log_file.h"

namespace {

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

std::wstring WideFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Utf8FromWide(const wchar_t* wide) {
  if (!wide || !*wide) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), length, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(length - 1));
  return out;
}

std::string SystemErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length && buffer ? Utf8FromWide(buffer) : "error " + std::to_string(code);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
  return text;
}

// The narrow fopen would read the name in the ANSI code page.
std::FILE* OpenPlotFile(const char* utf8Path, const char* mode) {
  const std::wstring path = WideFromUtf8(utf8Path), wideMode = WideFromUtf8(mode);
  if (path.empty() || wideMode.empty()) return nullptr;
  return _wfopen(path.c_str(), wideMode.c_str());
}

bool SeekPlotFile(std::FILE* file, std::int64_t offset) { return _fseeki64(file, offset, SEEK_SET) == 0; }

std::int64_t PlotFileSize(std::FILE* file) {
  const __int64 at = _ftelli64(file);
  if (at < 0 || _fseeki64(file, 0, SEEK_END) != 0) return -1;
  const __int64 size = _ftelli64(file);
  if (_fseeki64(file, at, SEEK_SET) != 0) return -1;
  return size;
}

std::string PartFileBeside(const char* utf8Path) {
  return std::string(utf8Path) + ".part-" + std::to_string(static_cast<unsigned long>(GetCurrentProcessId()));
}

bool ReplacePlotFile(const char* fromUtf8, const char* toUtf8, std::string* why) {
  if (MoveFileExW(WideFromUtf8(fromUtf8).c_str(), WideFromUtf8(toUtf8).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const std::string text = SystemErrorText(GetLastError());
  *why = text;
  return false;
}

void RemovePlotFile(const char* utf8Path) { DeleteFileW(WideFromUtf8(utf8Path).c_str()); }
FileHandle OpenAppendFile(const std::string& utf8Path, std::string& why) {
  // Append access only: every write goes to the end of the file in one
  // piece, and nothing here can overwrite what is there.
  // Others may read it as it grows, and rotate or delete it: the writer
  // notices that and opens the name again.
  const HANDLE file = CreateFileW(WideFromUtf8(utf8Path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    why = SystemErrorText(GetLastError());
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
  const HANDLE cutter =
      ReOpenFile(AsHandle(file), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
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
    why = SystemErrorText(GetLastError());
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
