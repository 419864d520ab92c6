// The system calls under both front ends, on Windows.
#include <windows.h>

#include <mutex>
#include <string>

#include "log/system_text.h"
#include "system/system.h"

namespace {

volatile LONG Stop = 0;
HANDLE StopEvent = nullptr;
// Standard output's reader has gone.
volatile LONG OutputGone = 0;

void RequestStop() {
  InterlockedExchange(&Stop, 1);
  if (StopEvent) SetEvent(StopEvent);
}

// Windows ends the process as soon as the handler of a closed console (or
// of a logoff or shutdown) returns, and 5 seconds later in any case. The
// handler waits, so the main thread can sync and close the log; the end of
// the program takes this thread with it.
constexpr DWORD ClosingGraceMs = 4500;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: RequestStop(); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      RequestStop();
      Sleep(ClosingGraceMs);
      return TRUE;
    default: return FALSE;
  }
}

// Whether a code page has every Cyrillic letter, so the program's words
// survive it. UTF-8 has them; a failed conversion counts as lost.
bool CarriesCyrillic(UINT codePage) {
  if (codePage == CP_UTF8) return true;
  std::wstring letters;
  for (wchar_t c = 0x410; c <= 0x44F; ++c) letters += c;
  letters += L"\x0401\x0451";
  BOOL lost = FALSE;
  const int length = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, letters.data(),
                                         static_cast<int>(letters.size()), nullptr, 0, nullptr, &lost);
  return length > 0 && !lost;
}

// The code page that redirected output is written in: the console's, so a
// `type` or `more` there shows it right (after `chcp 65001` that is UTF-8),
// or the OEM code page when the program has no console at all. One without
// Cyrillic (437, 850) would lose every word for good, so then UTF-8. Chosen
// once, before main, so a file never mixes the two.
UINT ChooseRedirectedCodePage() {
  const UINT console = GetConsoleOutputCP();
  const UINT page = console ? console : GetOEMCP();
  return CarriesCyrillic(page) ? page : CP_UTF8;
}

const UINT RedirectedCodePage = ChooseRedirectedCodePage();

// Text as a file or pipe on Windows wants it: in the given code page, with
// CRLF line ends. Characters the code page lacks become its default one.
std::string RedirectedText(std::string_view utf8, UINT codePage) {
  std::string crlf;
  crlf.reserve(utf8.size() + 8);
  for (const char c : utf8) {
    if (c == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
    crlf += c;
  }
  if (codePage == CP_UTF8) return crlf;
  const std::wstring wide = WideFromUtf8(crlf);
  if (wide.empty()) return {};
  const int length =
      WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return crlf;
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length, nullptr, nullptr);
  return out;
}

// A console gets wide text, whatever its code page; a pipe or file gets the
// console's code page or UTF-8 (see ChooseRedirectedCodePage). False when a
// pipe's reader has gone.
// A text goes out whole before another thread's: a write the system takes
// only in part is not mixed with another.
std::mutex OutLock;
std::mutex ErrLock;

bool WriteTo(DWORD which, std::string_view text) {
  const std::lock_guard<std::mutex> hold(which == STD_OUTPUT_HANDLE ? OutLock : ErrLock);
  const HANDLE out = GetStdHandle(which);
  if (!out || out == INVALID_HANDLE_VALUE || text.empty()) return true;
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    const std::wstring wide = WideFromUtf8(text);
    DWORD written = 0;
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return true;
  }
  const std::string bytes = RedirectedText(text, RedirectedCodePage);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteFile(out, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) || written == 0) {
      // Windows says the pipe is being closed; Wine, over a Unix pipe, that it is not connected.
      const DWORD error = GetLastError();
      return error != ERROR_NO_DATA && error != ERROR_BROKEN_PIPE && error != ERROR_PIPE_NOT_CONNECTED;
    }
    rest.remove_prefix(written);
  }
  return true;
}

}  // namespace

std::string Utf8FromUi(const UiChar* text) { return Utf8FromWide(text); }

void InstallStopHandlers() {
  if (!StopEvent) StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool StopRequested() { return InterlockedCompareExchange(&Stop, 0, 0) != 0; }

bool ReopenRequested() { return false; }

// The longest wait asked for is the longest interval, a day; a DWORD of
// milliseconds holds it with room to spare.
constexpr std::int64_t LongestWaitMs = 86400000;

bool WaitForStop(std::int64_t milliseconds) {
  if (StopRequested()) return true;
  const DWORD wait = milliseconds <= 0              ? 0
                     : milliseconds > LongestWaitMs ? static_cast<DWORD>(LongestWaitMs)
                                                    : static_cast<DWORD>(milliseconds);
  if (StopEvent) {
    WaitForSingleObject(StopEvent, wait);
  } else {
    Sleep(wait);
  }
  return StopRequested();
}

std::int64_t SteadyMilliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

void WriteOut(std::string_view text) {
  if (InterlockedCompareExchange(&OutputGone, 0, 0) != 0 || WriteTo(STD_OUTPUT_HANDLE, text)) return;
  // Quietly, as on Linux: the watch ends with its log synced.
  InterlockedExchange(&OutputGone, 1);
  RequestStop();
}
void WriteErr(std::string_view text) { WriteTo(STD_ERROR_HANDLE, text); }
