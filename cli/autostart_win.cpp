// The log-on entry: HKCU's Run key, which needs no administrator, names the
// launcher beside the reader, so no console window ever opens.
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "cli/autostart.h"
#include "cli/cli.h"
#include "cli/cli_platform.h"
#include "cli/launcher_win.h"
#include "log/system_text.h"
#include "system/command_line_win.h"
#include "system/system.h"

const bool AutostartOffered = true;

namespace {

constexpr wchar_t RunKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The log's folder, as the installer's LocalAppDataFolder; "" when unknown.
std::wstring LogFolder() {
  wchar_t local[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local) != S_OK) return L"";
  return std::wstring(local) + L"\\usb-barometer";
}

void Failed(const std::string& what, DWORD error) {
  WriteErr(CLI_NAME ": " + what + ": " + SystemErrorText(error) + '\n');
}

int AddRunValue() {
  const std::wstring launcher = BesideFile(OwnProgramPath(), LauncherFileName);
  if (launcher.empty() || GetFileAttributesW(launcher.c_str()) == INVALID_FILE_ATTRIBUTES) {
    WriteErr(CLI_NAME ": no " + Utf8FromWide(LauncherFileName) +
             " beside the reader; it starts the log with no window\n");
    return ExitFailure;
  }
  const std::wstring folder = LogFolder();
  if (folder.empty()) {
    WriteErr(CLI_NAME ": the folder for local application data is unknown\n");
    return ExitFailure;
  }
  // The unit's StateDirectory makes its folder; here it is made once.
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    Failed("cannot make " + Utf8FromWide(folder.c_str()), GetLastError());
    return ExitFailure;
  }
  const std::wstring log = folder + L"\\barometer.csv";
  const std::wstring line = CommandLineOf(launcher, {L"watch", L"--log", log});
  HKEY key = nullptr;
  LSTATUS result = RegCreateKeyExW(HKEY_CURRENT_USER, RunKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (result == ERROR_SUCCESS) {
    result = RegSetValueExW(key, LogRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                            static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  if (result != ERROR_SUCCESS) {
    Failed("cannot write the log-on entry", static_cast<DWORD>(result));
    return ExitFailure;
  }
  WriteOut("From the next log-on every reading goes to " + Utf8FromWide(log.c_str()) + ", with no window.\n");
  return ExitRead;
}

int RemoveRunValue() {
  HKEY key = nullptr;
  LSTATUS result = RegOpenKeyExW(HKEY_CURRENT_USER, RunKeyPath, 0, KEY_SET_VALUE, &key);
  if (result == ERROR_SUCCESS) {
    result = RegDeleteValueW(key, LogRunValueName);
    RegCloseKey(key);
  }
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
    Failed("cannot remove the log-on entry", static_cast<DWORD>(result));
    return ExitFailure;
  }
  // A log started at this log-on goes on until the user logs off.
  WriteOut("No more logging from the next log-on; the log stays where it is.\n");
  return ExitRead;
}

}  // namespace

int SetLogAtLogon(bool on) { return on ? AddRunValue() : RemoveRunValue(); }
