// UsbBarometerCliw.exe: a GUI program, so Windows opens no console for it,
// that runs the reader next to it with its own arguments and no window.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/launcher_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring reader = BesideFile(OwnProgramPath(), ReaderFileName);
  if (reader.empty()) return static_cast<int>(LauncherCannotStart);
  // The arguments as the launcher got them, argv[0] left out.
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> arguments;
  for (int at = 1; words && at < count; ++at) arguments.emplace_back(words[at]);
  LocalFree(words);
  // Without arguments the reader, alone on its console, would show its help
  // and wait for a key in a console no one sees.
  if (arguments.empty()) return ExitUsage;
  return static_cast<int>(RunWithoutWindow(reader, arguments));
}
