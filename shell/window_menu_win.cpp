#include "shell/window_menu_win.h"

#include <objbase.h>
#include <shellapi.h>

#include "cli/system.h"
#include "monitor/texts.h"
#include "shell/barograph_drawing.h"
#include "shell/window_history.h"
#include "shell/window_menu.h"
#include "shell/window_options.h"

namespace {

void UpdateEntries(HMENU menu) {
  EnableMenuItem(menu, BarographCommand, MF_BYCOMMAND | (BarographAvailable() ? MF_ENABLED : MF_GRAYED));
  CheckMenuItem(menu, AutostartCommand, MF_BYCOMMAND | (AutostartEntryExists() ? MF_CHECKED : MF_UNCHECKED));
}

void AddEntries(HMENU menu) {
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, BarographCommand, BarographMenuText);
  AppendMenuW(menu, MF_STRING, AutostartCommand, AutostartMenuText);
  UpdateEntries(menu);
}

// On the window's thread, once the drawing's thread has told it.
void OpenDrawnBarograph() {
  if (TakeBarographOutcome() != BarographOutcome::Drawn) return;
  // The shell may hand the file to a COM handler; once is enough.
  static const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  (void)com;
  ShellExecuteW(MainWindow, nullptr, BarographPicturePath().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The drawing's thread only posts; the window's own menu dispatch takes it
// from there.
void TellWindowThread() { PostMessageW(MainWindow, WM_SYSCOMMAND, BarographDrawnCommand, 0); }

bool RunEntry(UINT command) {
  if (command == BarographCommand) {
    ShowBarograph();
    return true;
  }
  if (command == BarographDrawnCommand) {
    OpenDrawnBarograph();
    return true;
  }
  if (command == AutostartCommand) {
    ToggleAutostartEntry();
    return true;
  }
  return false;
}

}  // namespace

const SystemMenuEntries HistoryMenuEntries = {AddEntries, UpdateEntries, RunEntry};

std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  // Backslashes count only before a quote: there they are doubled, and the
  // quote gets one of its own.
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

std::wstring AutostartCommandLine() {
  std::wstring program(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
  program.resize(length);
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& argument : WindowOptionArguments(StartOptions)) line += L" " + QuotedArgument(argument);
  return line;
}

bool AutostartEntryExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, RunKeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  const bool exists = RegQueryValueExW(key, RunValueName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return exists;
}

bool SetAutostartEntry(bool wanted) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, RunKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  LONG result;
  if (wanted) {
    const std::wstring line = AutostartCommandLine();
    result = RegSetValueExW(key, RunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                            static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)));
  } else {
    result = RegDeleteValueW(key, RunValueName);
    if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

std::wstring BarographPicturePath() {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return L"";
  // Browsers open SVG, and every Windows has one.
  return std::wstring(folder) + L"usb-barometer-barograph.svg";
}

bool ShowBarograph() {
  if (!BarographAvailable()) return false;
  const std::wstring picture = BarographPicturePath();
  if (picture.empty()) return false;
  return StartBarographDrawing({Utf8FromUi(StartOptions.LogPath.c_str()), Utf8FromUi(picture.c_str()),
                                Utf8FromUi(StartOptions.Elevation.c_str())},
                               TellWindowThread);
}
