// The Windows program.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "shell/main_window_win.h"
#include "shell/start_up.h"
#include "shell/window_options.h"

namespace {

// The arguments after the program's name, as UTF-8.
std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return args;
  for (int i = 1; i < count; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), n, nullptr, nullptr);
    arg.resize(arg.size() - 1);
    args.push_back(std::move(arg));
  }
  LocalFree(argv);
  return args;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // A window program has no console to explain a wrong option on: it ends
  // with the usage code instead of showing something other than was asked.
  std::string why;
  if (!ApplyWindowOptions(CommandLineArguments(), why)) ExitProcess(2);
  // The tooltip class is registered here, before any window is made.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);
  LoadWindowResources();
  ExitProcess(static_cast<UINT>(RunMonitor(MainWindowShell, MainWindowDisplay)));
}
