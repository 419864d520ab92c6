#include "cli/launcher_win.h"

#include "system/command_line_win.h"

#define BAROMETER_WIDE2(text) L##text
#define BAROMETER_WIDE(text) BAROMETER_WIDE2(text)
const wchar_t ReaderFileName[] = L"UsbBarometerCli" BAROMETER_WIDE(BAROMETER_DOWNLOAD_SUFFIX) L".exe";
const wchar_t LauncherFileName[] = L"UsbBarometerCliw" BAROMETER_WIDE(BAROMETER_DOWNLOAD_SUFFIX) L".exe";

std::wstring BesideFile(const std::wstring& path, const wchar_t* name) {
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L"";
  return path.substr(0, slash + 1) + name;
}

std::wstring OwnProgramPath() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return L"";
  path.resize(length);
  return path;
}

DWORD RunWithoutWindow(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  std::wstring line = CommandLineOf(program, arguments);
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  // Standard handles the launcher was given (a redirection) go on to the
  // program; at log-on there are none, and its output stays in its console.
  BOOL inherit = FALSE;
  HANDLE* const slots[] = {&start.hStdInput, &start.hStdOutput, &start.hStdError};
  const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int at = 0; at < 3; ++at) {
    const HANDLE handle = GetStdHandle(which[at]);
    if (!handle || handle == INVALID_HANDLE_VALUE) continue;
    if (SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      *slots[at] = handle;
      inherit = TRUE;
    }
  }
  if (inherit) start.dwFlags |= STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process = {};
  // The program by its full path, so no search path is ever looked through;
  // CREATE_NO_WINDOW gives it a console that is never shown.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherit, CREATE_NO_WINDOW, nullptr, nullptr,
                      &start, &process)) {
    return LauncherCannotStart;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = LauncherCannotStart;
  if (!GetExitCodeProcess(process.hProcess, &code)) code = LauncherCannotStart;
  CloseHandle(process.hProcess);
  return code;
}
