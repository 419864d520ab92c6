// The reader on Windows: the wide arguments become UTF-8 for the commands.
#include <windows.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "log/system_text.h"
#include "system/system.h"

namespace {

// Started from Explorer, the reader is the only process on a console that
// closes with it: it shows its help and waits for a key, instead of a
// window that flashes and is gone.
bool AloneOnItsConsole() {
  DWORD processes[2] = {};
  return GetConsoleProcessList(processes, 2) == 1;
}

void WaitForAKey() {
  WriteOut("\nPress any key to close this window.\n");
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record = {};
    DWORD read = 0;
    if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) words.push_back(Utf8FromWide(argv[i]));
  std::vector<char*> pointers;
  for (std::string& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  if (argc == 1 && AloneOnItsConsole()) {
    char help[] = "--help";
    char* words[] = {pointers[0], help, nullptr};
    const int code = RunCli(2, words);
    WaitForAKey();
    return code;
  }
  return RunCli(argc, pointers.data());
}
