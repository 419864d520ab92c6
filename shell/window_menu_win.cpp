#include "shell/window_menu_win.h"

#include <objbase.h>
#include <shellapi.h>

#include <cwchar>

#include "monitor/texts.h"
#include "shell/barograph_drawing.h"
#include "shell/window_history.h"
#include "shell/window_menu.h"
#include "shell/window_options.h"
#include "system/command_line_win.h"
#include "system/system.h"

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

// On the window's thread, once the drawing's thread has told it: opens the
// picture, or tells why it cannot be shown.
void OpenDrawnBarograph();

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

void ShowMessageBox(const UiString& text) {
  MessageBoxW(MainWindow, text.c_str(), WindowTitleText, MB_OK | MB_ICONWARNING);
}

// Where the Run value is, as the reason for a failure names it.
const std::wstring RunValuePlace = std::wstring(L"HKCU\\") + RunKeyPath + L"\\" + RunValueName;

// "не удалось записать ЧТО: причина." into why; false.
bool Failed(std::wstring& why, const wchar_t* what, const std::wstring& place, DWORD error) {
  why = what + place + L": " + SystemErrorWords(error) + L".";
  return false;
}

}  // namespace

const SystemMenuEntries HistoryMenuEntries = {AddEntries, UpdateEntries, RunEntry};

void (*ShowMenuFailure)(const UiString& text) = ShowMessageBox;

std::vector<std::wstring> AutostartArguments() {
  std::wstring program(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
  // A path that filled the buffer was cut short.
  program.resize(length < program.size() ? length : 0);
  std::vector<std::wstring> arguments = {program};
  for (const std::wstring& option : WindowOptionArguments(StartOptions)) arguments.push_back(option);
  return arguments;
}

std::wstring RunValueRefusal(const std::vector<std::wstring>& arguments) {
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    for (const wchar_t c : arguments[at]) {
      if (c >= 0x20) continue;
      wchar_t code[8];
      std::swprintf(code, 8, L"U+%04X", static_cast<unsigned>(c));
      const wchar_t* place = at == 0                         ? InProgramPathText
                             : arguments[at - 1] == L"--log" ? InLogPathText
                                                             : InOptionsText;
      return place + std::wstring(ControlCharacterText) + code + NoPlaceInEntryText;
    }
  }
  return L"";
}

std::wstring AutostartCommandLine(const std::vector<std::wstring>& arguments) {
  return CommandLineOf(arguments[0], std::vector<std::wstring>(arguments.begin() + 1, arguments.end()));
}

std::wstring SystemErrorWords(DWORD error) {
  const DWORD languages[] = {MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), 0};
  for (const DWORD language : languages) {
    wchar_t* words = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, language, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    if (length == 0 || !words) continue;
    std::wstring text(words, length);
    LocalFree(words);
    // The system ends its sentence itself; ours goes on.
    while (!text.empty() &&
           (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
      text.pop_back();
    if (!text.empty()) return text;
  }
  return OtherErrorText + std::to_wstring(error);
}

bool AutostartEntryExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, RunKeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  const bool exists = RegQueryValueExW(key, RunValueName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return exists;
}

bool SetAutostartEntry(bool wanted, UiString& why) {
  std::wstring line;
  if (wanted) {
    const std::vector<std::wstring> arguments = AutostartArguments();
    if (arguments[0].empty()) {
      why = ProgramUnknownText;
      return false;
    }
    why = RunValueRefusal(arguments);
    if (!why.empty()) return false;
    line = AutostartCommandLine(arguments);
  }
  const wchar_t* failed = wanted ? CannotWriteText : CannotRemoveText;
  HKEY key = nullptr;
  LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, RunKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS) return Failed(why, failed, RunValuePlace, static_cast<DWORD>(result));
  if (wanted) {
    result = RegSetValueExW(key, RunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                            static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)));
  } else {
    result = RegDeleteValueW(key, RunValueName);
    if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return result == ERROR_SUCCESS || Failed(why, failed, RunValuePlace, static_cast<DWORD>(result));
}

std::wstring BarographPicturePath() {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return L"";
  // PNG, which Windows opens with its own viewer; SVG needs a browser that claimed it.
  return std::wstring(folder) + L"usb-barometer-barograph.png";
}

bool ShowBarograph() {
  if (!BarographAvailable()) return false;
  const std::wstring picture = BarographPicturePath();
  if (picture.empty()) {
    ShowMenuFailure(std::wstring(BarographFailedText) + NoTemporaryFolderText);
    return false;
  }
  if (StartBarographDrawing({Utf8FromUi(StartOptions.LogPath.c_str()), Utf8FromUi(picture.c_str()),
                             Utf8FromUi(StartOptions.Elevation.c_str())},
                            TellWindowThread))
    return true;
  // One under way is let finish; only a drawing that could not start is told.
  if (TakeBarographOutcome() != BarographOutcome::Drawing)
    ShowMenuFailure(BarographFailedText + (CannotDrawText + StartOptions.LogPath + L"."));
  return false;
}

namespace {

void OpenDrawnBarograph() {
  const BarographOutcome outcome = TakeBarographOutcome();
  if (outcome == BarographOutcome::Failed) {
    ShowMenuFailure(BarographFailedText + (CannotDrawText + StartOptions.LogPath + L"."));
    return;
  }
  if (outcome != BarographOutcome::Drawn) return;
  const std::wstring picture = BarographPicturePath();
  // The shell may hand the file to a COM handler; once is enough.
  static const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  (void)com;
  const HINSTANCE opened = ShellExecuteW(MainWindow, nullptr, picture.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(opened) > 32) return;
  // Below 32 the answer is a Windows error code, or one of the shell's own.
  const DWORD error = static_cast<DWORD>(reinterpret_cast<INT_PTR>(opened));
  if (error == SE_ERR_NOASSOC || error == ERROR_NO_ASSOCIATION) {
    // With no program for PNG, the folder shows the picture to open by hand.
    const std::wstring folder = picture.substr(0, picture.find_last_of(L'\\'));
    ShellExecuteW(MainWindow, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    ShowMenuFailure(NoPictureViewerText + picture + PictureFolderOpenedText);
    return;
  }
  std::wstring why;
  Failed(why, CannotOpenViewerText, picture, error == SE_ERR_NOASSOC ? ERROR_NO_ASSOCIATION : error);
  ShowMenuFailure(BarographFailedText + why);
}

}  // namespace
