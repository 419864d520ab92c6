// Stands in for the desktop's picture viewer in the tests: appends the file
// it was asked to open, UTF-8, to the file BAROMETER_VIEWER_NOTE names.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  const wchar_t* note = _wgetenv(L"BAROMETER_VIEWER_NOTE");
  if (!note || argc < 2) return 1;
  char text[4 * MAX_PATH];
  const int length = WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, text, sizeof text, nullptr, nullptr);
  if (length <= 0) return 1;
  FILE* out = _wfopen(note, L"ab");
  if (!out) return 1;
  std::fprintf(out, "%s\n", text);
  std::fclose(out);
  return 0;
}
