// The reader's system calls on Windows.
#include <windows.h>

#include <string>

#include "cli/reading.h"
#include "cli/system.h"
#include "log/log_file.h"

namespace {

volatile LONG Stop = 0;
HANDLE StopEvent = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      InterlockedExchange(&Stop, 1);
      if (StopEvent) SetEvent(StopEvent);
      return TRUE;
    default:
      return FALSE;
  }
}

// A console gets wide text, whatever its code page; a pipe or file gets UTF-8.
void WriteTo(DWORD which, std::string_view text) {
  const HANDLE out = GetStdHandle(which);
  if (!out || out == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    const std::wstring wide = WideFromUtf8(text);
    DWORD written = 0;
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

}  // namespace

std::string Utf8FromUi(const UiChar* text) { return Utf8FromWide(text); }

void InstallStopHandlers() {
  if (!StopEvent) StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool StopRequested() { return InterlockedCompareExchange(&Stop, 0, 0) != 0; }

bool ReopenRequested() { return false; }

bool WaitForStop(std::int64_t milliseconds) {
  if (StopRequested()) return true;
  const DWORD wait = milliseconds <= 0 ? 0 : milliseconds > 86400000 ? 86400000 : static_cast<DWORD>(milliseconds);
  if (StopEvent) {
    WaitForSingleObject(StopEvent, wait);
  } else {
    Sleep(wait);
  }
  return StopRequested();
}

std::int64_t SteadyMilliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

void WriteOut(std::string_view text) { WriteTo(STD_OUTPUT_HANDLE, text); }
void WriteErr(std::string_view text) { WriteTo(STD_ERROR_HANDLE, text); }
