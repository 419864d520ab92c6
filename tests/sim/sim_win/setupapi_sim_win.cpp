// A setupapi.dll for the end-to-end tests: the present HID interfaces are
// the valid files of the simulated-device folder, in file-name order, as
// they were when the device information set was made.
#include <windows.h>

#include <commctrl.h>

#define _SETUPAPI_
#include <setupapi.h>

#include <cstddef>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "tests/expected_look.h"
#include "tests/sim/sim_win/sim_win.h"

namespace {

constexpr GUID HidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// The record sizes the system's setupapi takes, and nothing else: 28 and 6
// bytes for a 32-bit program, 32 and 8 for a 64-bit one.
constexpr DWORD InterfaceDataSize = sizeof(void*) == 4 ? 28 : 32;
constexpr DWORD DetailDataSize = sizeof(void*) == 4 ? 6 : 8;

struct DeviceSet {
  std::vector<std::wstring> Paths;
};
std::set<DeviceSet*> LiveSets;
int Lookups = 0;
HHOOK TickHook = nullptr;
int Ticks = 0;

// Milliseconds since some fixed moment, for the intervals between polls.
std::string Now() {
  LARGE_INTEGER count = {}, frequency = {};
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return std::to_string(count.QuadPart * 1000 / frequency.QuadPart);
}

// Counts the ticks of the main window's timer 0 as the program's thread
// takes them from its queue, so the log can tell the polls of ticks from
// the one that start-up runs itself.
LRESULT CALLBACK CountTicks(int code, WPARAM removal, LPARAM message) {
  if (code == HC_ACTION && removal == PM_REMOVE) {
    const auto* m = reinterpret_cast<const MSG*>(message);
    if (m->message == WM_TIMER && m->wParam == 0 && m->hwnd && GetDlgItem(m->hwnd, 12))
      AppendSimLog("tick " + std::to_string(++Ticks) + " t=" + Now());
  }
  return CallNextHookEx(TickHook, code, removal, message);
}

DeviceSet* SetOf(HDEVINFO handle) {
  auto* set = static_cast<DeviceSet*>(handle);
  return LiveSets.count(set) ? set : nullptr;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// By the title the window must have.
HWND ProgramWindow() {
  wchar_t title[64] = {};
  MultiByteToWideChar(CP_UTF8, 0, Expected::Title, -1, title, 64);
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, nullptr, title))) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) return window;
  }
  return nullptr;
}

BOOL CALLBACK NoteTooltip(HWND window, LPARAM found) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wcscmp(name, TOOLTIPS_CLASSW) == 0) *reinterpret_cast<HWND*>(found) = window;
  return TRUE;
}

// The status picture's tooltip text as the tooltip control holds it.
std::string TooltipText(HWND window, HWND view) {
  HWND tip = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), NoteTooltip, reinterpret_cast<LPARAM>(&tip));
  if (!tip) return "(no tooltip)";
  wchar_t text[256] = {};
  TTTOOLINFOW tool = {};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = window;
  tool.uId = reinterpret_cast<UINT_PTR>(view);
  tool.lpszText = text;
  SendMessageW(tip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
  return Utf8FromWide(text);
}

std::string SizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// What the program's window shows at the start of a lookup, that is after
// everything the previous poll did: the four value texts and the picture.
std::string WindowSnapshot() {
  HWND window = ProgramWindow();
  if (!window) return "window=none";
  std::string fields;
  for (const int field : {1, 4, 7, 10}) {
    wchar_t text[64] = {};
    GetWindowTextW(GetDlgItem(window, field), text, 64);
    fields += (field == 1 ? "" : "|") + Utf8FromWide(text);
  }
  HWND view = GetDlgItem(window, 12);
  RECT area = {};
  GetClientRect(view, &area);
  std::string icon = "none";
  ICONINFO info = {};
  if (auto shown = reinterpret_cast<HICON>(SendMessageW(view, STM_GETIMAGE, IMAGE_ICON, 0));
      shown && GetIconInfo(shown, &info)) {
    BITMAP bitmap = {};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    icon = SizeText(bitmap.bmWidth, bitmap.bmHeight);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
  }
  // The controls' font can only be compared inside the program's process.
  const auto stockFont = reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT));
  int ownFont = 0;
  for (int number = 0; number < 13; ++number)
    ownFont += SendMessageW(GetDlgItem(window, number), WM_GETFONT, 0, 0) == stockFont;
  // The tooltip text goes last: it may hold spaces.
  return "fields=" + fields + " view=" + SizeText(area.right, area.bottom) + " icon=" + icon +
         " default-font=" + std::to_string(ownFont) + " tooltip=" + TooltipText(window, view);
}

// Holds a device for the rest of the run, as another program would: readers
// are let in, a writer is not.
void HoldAsAnotherProgram(const std::wstring& path) {
  static std::set<std::wstring> held;
  if (held.insert(path).second)
    CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // Loaded with the program, on the thread that will run it, before any window.
  if (reason == DLL_PROCESS_ATTACH)
    TickHook = SetWindowsHookExW(WH_GETMESSAGE, CountTicks, nullptr, GetCurrentThreadId());
  return TRUE;
}

HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR, HWND, DWORD flags) {
  const int lookup = ++Lookups;
  AppendSimLog("lookup " + std::to_string(lookup) + " t=" + Now() +
               " ticks=" + (TickHook ? std::to_string(Ticks) : "unknown") +
               " open-sets=" + std::to_string(LiveSets.size()) + " " + WindowSnapshot());
  auto* set = new DeviceSet;
  // Only present HID interfaces are simulated; any other request finds none.
  const DWORD wanted = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE;
  if (classGuid && *classGuid == HidInterfaceClass && (flags & wanted) == wanted) {
    for (const SimDevice& device : LoadSimDevices(SimFolderForWindows())) {
      set->Paths.push_back(SimDevicePath(device));
      if (device.HeldExclusively) HoldAsAnotherProgram(set->Paths.back());
    }
  }
  LiveSets.insert(set);
  return set;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
  DeviceSet* set = SetOf(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  LiveSets.erase(set);
  delete set;
  return TRUE;
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA, const GUID* classGuid, DWORD index,
                                        PSP_DEVICE_INTERFACE_DATA data) {
  DeviceSet* set = SetOf(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  if (!classGuid || !data) return Fail(ERROR_INVALID_PARAMETER);
  if (data->cbSize != InterfaceDataSize) return Fail(ERROR_INVALID_USER_BUFFER);
  if (*classGuid != HidInterfaceClass || index >= set->Paths.size()) return Fail(ERROR_NO_MORE_ITEMS);
  data->InterfaceClassGuid = *classGuid;
  data->Flags = SPINT_ACTIVE;
  data->Reserved = index + 1;
  return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA data,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size, PDWORD required,
                                             PSP_DEVINFO_DATA) {
  DeviceSet* set = SetOf(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  if (!data || data->cbSize != InterfaceDataSize || data->Reserved == 0 || data->Reserved > set->Paths.size())
    return Fail(ERROR_INVALID_PARAMETER);
  const std::wstring& path = set->Paths[data->Reserved - 1];
  const DWORD needed =
      static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (path.size() + 1) * sizeof(wchar_t));
  if (required) *required = needed;
  if (!detail) return Fail(size == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
  // As the system's setupapi: the record's declared size, nothing else.
  if (detail->cbSize != DetailDataSize) return Fail(ERROR_INVALID_USER_BUFFER);
  if (size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::wmemcpy(detail->DevicePath, path.c_str(), path.size() + 1);
  return TRUE;
}

}  // extern "C"
