// A hid.dll that must never be loaded: the tests put it next to the program.
// Loading it leaves a mark in the simulated-device folder.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t folder[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"BAROMETER_SIM_DIR", folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  std::wstring path = folder;
  if (!path.empty() && path.front() == L'/') path = L"Z:" + path;
  path += L"/decoy-loaded";
  HANDLE mark = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
  return TRUE;
}
