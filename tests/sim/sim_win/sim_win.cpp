#include "tests/sim/sim_win/sim_win.h"

#include <algorithm>
#include <vector>

namespace {

std::wstring WideFromAnsi(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// Which file a handle is open on: a file put in place of another one is a
// different file even where the file system hands out the same number again.
bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x = {}, y = {};
  if (!GetFileInformationByHandle(a, &x) || !GetFileInformationByHandle(b, &y)) return false;
  return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow && CompareFileTime(&x.ftLastWriteTime, &y.ftLastWriteTime) == 0;
}

// The text of the file now at the path, if it is still the one the handle
// was opened on.
bool ReadWholeFile(const std::wstring& path, HANDLE opened, std::string& text) {
  // Shared with writers and deleters: the tests replace and remove these
  // files while the program runs.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (!SameFile(file, opened)) {
    CloseHandle(file);
    return false;
  }
  text.clear();
  char chunk[4096];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(file, chunk, sizeof chunk, &got, nullptr) != 0) && got > 0) text.append(chunk, got);
  CloseHandle(file);
  return ok;
}

}  // namespace

std::string SimFolderForWindows() {
  std::string folder = SimFolder();
  if (!folder.empty() && folder.front() == '/') {
    std::replace(folder.begin(), folder.end(), '/', '\\');
    folder = "Z:" + folder;
  }
  return folder;
}

std::wstring SimDevicePath(const SimDevice& device) {
  std::wstring path = WideFromAnsi(device.File);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  if (device.OpenFails) path += L".absent";
  return path;
}

bool SimDeviceOfHandle(HANDLE handle, SimDevice& device) {
  std::vector<wchar_t> name(MAX_PATH);
  DWORD length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
  if (length >= name.size()) {
    name.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
  }
  if (length == 0 || length >= name.size()) return false;
  std::wstring path(name.data(), length);
  std::string text;
  if (!ReadWholeFile(path, handle, text)) return false;
  device = SimDevice{};
  device.File = Utf8FromWide(path);
  return ParseSimDevice(text, device);
}

void AppendSimLog(const std::string& line) {
  const std::string folder = SimFolderForWindows();
  if (folder.empty()) return;
  const std::wstring path = WideFromAnsi(folder + "\\sim.log");
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string Utf8FromWide(const std::wstring& text) {
  if (text.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr, nullptr);
  return narrow;
}
