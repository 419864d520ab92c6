#include <windows.h>

#include <string>

#include "cli/plot_file.h"

namespace {

std::wstring Wide(const char* utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  return wide;
}

}  // namespace

// The narrow fopen would read the name in the ANSI code page.
std::FILE* OpenPlotFile(const char* utf8Path, const char* mode) {
  const std::wstring path = Wide(utf8Path), wideMode = Wide(mode);
  if (path.empty() || wideMode.empty()) return nullptr;
  return _wfopen(path.c_str(), wideMode.c_str());
}

int SeekPlotFile(std::FILE* file, std::int64_t offset) { return _fseeki64(file, offset, SEEK_SET) == 0; }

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

int ReplacePlotFile(const char* fromUtf8, const char* toUtf8, std::string* why) {
  if (MoveFileExW(Wide(fromUtf8).c_str(), Wide(toUtf8).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 1;
  }
  const DWORD error = GetLastError();
  wchar_t* buffer = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = "error " + std::to_string(error);
  if (buffer) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, buffer, -1, nullptr, 0, nullptr, nullptr);
    if (length > 1) {
      text.assign(static_cast<std::size_t>(length - 1), '\0');
      WideCharToMultiByte(CP_UTF8, 0, buffer, -1, text.data(), length, nullptr, nullptr);
    }
    LocalFree(buffer);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
  *why = text;
  return 0;
}

void RemovePlotFile(const char* utf8Path) { DeleteFileW(Wide(utf8Path).c_str()); }
