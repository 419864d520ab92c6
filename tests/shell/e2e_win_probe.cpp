// Looks at the running program from outside, for the end-to-end tests, and
// prints what it finds as one JSON object:
//   e2e_win_probe snapshot        the window, its controls and the tooltip
//   e2e_win_probe close <ms>      WM_CLOSE, then the process's exit code
//   e2e_win_probe pictures [1.5|2] each status icon drawn over the button face,
//                                 or those painted for that scale
//   e2e_win_probe show minimise|restore
//   e2e_win_probe load <module>    loads a module into the probe
//   e2e_win_probe expected        the table of what the window must show
//   e2e_win_probe syscommand <id> posts WM_SYSCOMMAND, as a system menu entry does
//   e2e_win_probe runvalue        the login entry in HKCU's Run key
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "shell/status_icons.h"
#include "tests/expected_look.h"

namespace {

std::string Utf8(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
  narrow.pop_back();
  return narrow;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Number(long long value) { return std::to_string(value); }

std::string Rect(const RECT& r) {
  return "[" + Number(r.left) + "," + Number(r.top) + "," + Number(r.right) + "," + Number(r.bottom) + "]";
}

std::string WindowText(HWND window) {
  wchar_t text[256] = {};
  // WM_GETTEXT crosses processes; the text is copied back into our buffer.
  SendMessageW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
  return Utf8(text);
}

std::string ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return Utf8(name);
}

std::wstring Wide(const char* utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), length);
  wide.pop_back();
  return wide;
}

// Found by the title it must have, not by the one the program gives it.
HWND FindProgramWindow() { return FindWindowW(nullptr, Wide(Expected::Title).c_str()); }

struct TooltipSearch {
  DWORD Process;
  std::vector<HWND> Found;
};

BOOL CALLBACK CollectTooltip(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<TooltipSearch*>(context);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == search->Process && ClassOf(window) == "tooltips_class32") search->Found.push_back(window);
  return TRUE;
}

// The tooltip messages carry pointers, so their records and text buffer are
// placed in the program's own memory and read back from there.
std::string TooltipJson(HWND main, DWORD process) {
  TooltipSearch search = {process, {}};
  EnumWindows(CollectTooltip, reinterpret_cast<LPARAM>(&search));
  std::string json = "{\"controls\":" + Number(static_cast<long long>(search.Found.size()));
  if (search.Found.size() != 1) return json + "}";
  HWND tip = search.Found[0];
  // What the tip shows on screen right now, if it is up.
  json += ",\"visible\":" + std::string(IsWindowVisible(tip) ? "true" : "false") +
          ",\"shown_text\":" + Quoted(WindowText(tip));
  json += ",\"style\":" + Number(GetWindowLongW(tip, GWL_STYLE)) +
          ",\"exstyle\":" + Number(GetWindowLongW(tip, GWL_EXSTYLE)) +
          ",\"tools\":" + Number(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0));

  HANDLE program = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
  if (!program) return json + "}";
  constexpr SIZE_T textOffset = 256;
  constexpr SIZE_T textChars = 256;
  auto* remote = static_cast<char*>(VirtualAllocEx(program, nullptr, textOffset + textChars * sizeof(wchar_t),
                                                   MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (remote) {
    const std::vector<wchar_t> zeros(textChars, L'\0');
    TTTOOLINFOW tool = {};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = main;
    tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(main, 12));
    tool.lpszText = reinterpret_cast<LPWSTR>(remote + textOffset);
    WriteProcessMemory(program, remote, &tool, sizeof tool, nullptr);
    WriteProcessMemory(program, remote + textOffset, zeros.data(), textChars * sizeof(wchar_t), nullptr);
    SendMessageW(tip, TTM_GETTEXTW, textChars, reinterpret_cast<LPARAM>(remote));
    std::vector<wchar_t> text(textChars, L'\0');
    ReadProcessMemory(program, remote + textOffset, text.data(), textChars * sizeof(wchar_t), nullptr);
    text.back() = L'\0';
    json += ",\"text\":" + Quoted(Utf8(text.data()));

    // The first tool as the control keeps it: its flags, window and identifier.
    TTTOOLINFOW first = {};
    first.cbSize = TTTOOLINFOW_V2_SIZE;
    WriteProcessMemory(program, remote, &first, sizeof first, nullptr);
    if (SendMessageW(tip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(remote)) &&
        ReadProcessMemory(program, remote, &first, sizeof first, nullptr)) {
      json += ",\"flags\":" + Number(first.uFlags) +
              ",\"tool_window\":" + Number(reinterpret_cast<INT_PTR>(first.hwnd)) +
              ",\"tool_id\":" + Number(static_cast<long long>(first.uId));
    }
    VirtualFreeEx(program, remote, 0, MEM_RELEASE);
  }
  CloseHandle(program);
  return json + "}";
}

int Snapshot() {
  HWND main = FindProgramWindow();
  std::string json =
      "{\"screen\":[" + Number(GetSystemMetrics(SM_CXSCREEN)) + "," + Number(GetSystemMetrics(SM_CYSCREEN)) + "]";
  if (!main) {
    std::printf("%s,\"window\":null}\n", json.c_str());
    return 0;
  }
  DWORD process = 0;
  GetWindowThreadProcessId(main, &process);
  RECT outer = {};
  GetWindowRect(main, &outer);
  RECT client = {};
  GetClientRect(main, &client);
  POINT origin = {0, 0};
  ClientToScreen(main, &origin);
  json += ",\"window\":{\"handle\":" + Number(reinterpret_cast<INT_PTR>(main)) + ",\"process\":" + Number(process) +
          ",\"title\":" + Quoted(WindowText(main)) + ",\"class\":" + Quoted(ClassOf(main)) +
          ",\"style\":" + Number(GetWindowLongW(main, GWL_STYLE)) +
          ",\"exstyle\":" + Number(GetWindowLongW(main, GWL_EXSTYLE)) + ",\"rect\":" + Rect(outer) + ",\"client\":[" +
          Number(client.right) + "," + Number(client.bottom) + "]" + ",\"origin\":[" + Number(origin.x) + "," +
          Number(origin.y) + "]" + ",\"visible\":" + (IsWindowVisible(main) ? "true" : "false") +
          ",\"minimised\":" + (IsIconic(main) ? "true" : "false") + "}";

  json += ",\"controls\":[";
  int listed = 0;
  // Every child in z-order, which for children is their creation order.
  for (HWND child = GetWindow(main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT area = {};
    GetWindowRect(child, &area);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&area), 2);
    json += std::string(listed++ ? "," : "") + "{\"id\":" + Number(GetDlgCtrlID(child)) +
            ",\"handle\":" + Number(reinterpret_cast<INT_PTR>(child)) + ",\"class\":" + Quoted(ClassOf(child)) +
            ",\"text\":" + Quoted(WindowText(child)) + ",\"rect\":" + Rect(area) +
            ",\"style\":" + Number(GetWindowLongW(child, GWL_STYLE)) +
            ",\"exstyle\":" + Number(GetWindowLongW(child, GWL_EXSTYLE)) + "}";
  }
  json += "]";
  HWND view = GetDlgItem(main, 12);
  json += ",\"view_icon\":" + Number(SendMessageW(view, STM_GETIMAGE, IMAGE_ICON, 0)) +
          ",\"view_icon_by_geticon\":" + Number(SendMessageW(view, STM_GETICON, 0, 0));
  json += ",\"tooltip\":" + TooltipJson(main, process) + "}";
  std::printf("%s\n", json.c_str());
  return 0;
}

// Minimises or restores the window the way the taskbar does.
int Show(const wchar_t* how) {
  HWND main = FindProgramWindow();
  if (!main) return 1;
  const bool minimise = std::wcscmp(how, L"minimise") == 0;
  const bool asked = ShowWindowAsync(main, minimise ? SW_MINIMIZE : SW_RESTORE) != 0;
  std::printf("{\"asked\":%s}\n", asked ? "true" : "false");
  return 0;
}

// Loads a module into the probe itself: shows that a decoy leaves its mark.
int Load(const wchar_t* path) {
  HMODULE module = LoadLibraryW(path);
  std::printf("{\"loaded\":%s}\n", module ? "true" : "false");
  if (module) FreeLibrary(module);
  return 0;
}

int Close(DWORD waitMs) {
  HWND main = FindProgramWindow();
  if (!main) {
    std::printf("{\"closed\":false,\"reason\":\"no window\"}\n");
    return 1;
  }
  DWORD process = 0;
  GetWindowThreadProcessId(main, &process);
  HANDLE program = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
  if (!program) {
    std::printf("{\"closed\":false,\"reason\":\"no process\"}\n");
    return 1;
  }
  PostMessageW(main, WM_CLOSE, 0, 0);
  const DWORD waited = WaitForSingleObject(program, waitMs);
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(program, &code);
  CloseHandle(program);
  std::printf("{\"closed\":%s,\"exit_code\":%lu}\n", waited == WAIT_OBJECT_0 ? "true" : "false", code);
  return 0;
}

// Each status icon as the view draws it, over the window's background:
// rows of RGB hex from the top; with a scale, the pictures painted for it.
int Pictures(const wchar_t* scale) {
  LoadStatusIcons();
  if (scale) {
    const double wanted = std::wcstod(scale, nullptr);
    const PictureSet* chosen = nullptr;
    for (const PictureSet& set : ScaledPictureSets)
      if (set.Scale == wanted) chosen = &set;
    if (!chosen) return 2;
    FreeStatusIcons();
    for (int slot = 0; slot < IconSlotCount; ++slot) StatusIcons[slot] = DecodeIconContainer(chosen->Icons[slot]);
  }
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  std::string json = "{\"face\":[" + Number(GetRValue(face)) + "," + Number(GetGValue(face)) + "," +
                     Number(GetBValue(face)) + "],\"slots\":[";
  for (int slot = 0; slot < IconSlotCount; ++slot) {
    json += slot ? "," : "";
    ICONINFO info = {};
    if (!StatusIcons[slot] || !GetIconInfo(StatusIcons[slot], &info)) {
      json += "null";
      continue;
    }
    BITMAP bitmap = {};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    const int width = bitmap.bmWidth;
    const int height = bitmap.bmHeight;
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP canvas = CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(dc, canvas);
    HBRUSH brush = CreateSolidBrush(face);
    const RECT all = {0, 0, width, height};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(StatusIcons[slot]), 0, 0, 0, 0, 0, DST_ICON);
    GdiFlush();
    std::string hex;
    const auto* pixels = static_cast<const unsigned char*>(bits);
    for (int i = 0; i < width * height; ++i) {
      char rgb[8];
      std::snprintf(rgb, sizeof rgb, "%02x%02x%02x", pixels[i * 4 + 2], pixels[i * 4 + 1], pixels[i * 4]);
      hex += rgb;
    }
    SelectObject(dc, previous);
    DeleteObject(canvas);
    DeleteDC(dc);
    json += "{\"size\":[" + Number(width) + "," + Number(height) + "],\"rgb\":\"" + hex + "\"}";
  }
  FreeStatusIcons();
  std::printf("%s]}\n", json.c_str());
  return 0;
}

int SysCommand(WPARAM command) {
  HWND main = FindProgramWindow();
  const bool posted = main && PostMessageW(main, WM_SYSCOMMAND, command, 0);
  std::printf("{\"posted\":%s}\n", posted ? "true" : "false");
  return 0;
}

int RunValue() {
  wchar_t data[2048] = {};
  DWORD size = sizeof data;
  const bool found = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                  L"UsbBarometer", RRF_RT_REG_SZ, nullptr, data, &size) == ERROR_SUCCESS;
  std::printf("{\"value\":%s}\n", found ? Quoted(Utf8(data)).c_str() : "null");
  return 0;
}

// The hand-written table, for the scenarios to compare with.
int PrintExpected() {
  std::string json = "{\"title\":" + Quoted(Expected::Title) + ",\"not_connected\":" + Quoted(Expected::NotConnected) +
                     ",\"connected\":" + Quoted(Expected::Connected) + ",\"client\":[" + Number(Expected::ClientWidth) +
                     "," + Number(Expected::ClientHeight) + "],\"controls\":[";
  const char* const kinds[] = {"Label", "ValueField", "ImageView"};
  for (std::size_t n = 0; n < Expected::Controls.size(); ++n) {
    const Expected::Control& c = Expected::Controls[n];
    json += std::string(n ? "," : "") + "{\"kind\":\"" + kinds[static_cast<int>(c.Type)] + "\",\"rect\":[" +
            Number(c.X) + "," + Number(c.Y) + "," + Number(c.X + c.Width) + "," + Number(c.Y + c.Height) +
            "],\"text\":" + Quoted(c.Text) + "}";
  }
  json += "],\"centring\":[";
  for (std::size_t n = 0; n < Expected::CentringCases.size(); ++n) {
    const Expected::Centring& c = Expected::CentringCases[n];
    json += std::string(n ? "," : "") + "[" + Number(c.ScreenWidth) + "," + Number(c.ScreenHeight) + "," +
            Number(c.WindowWidth) + "," + Number(c.WindowHeight) + "," + Number(c.Left) + "," + Number(c.Top) + "]";
  }
  json += "],\"readings\":{";
  for (std::size_t n = 0; n < Expected::Readings.size(); ++n) {
    const Expected::Reading& r = *Expected::Readings[n];
    json += std::string(n ? "," : "") + Quoted(r.Name) + ":{\"report\":" + Quoted(r.Report) + ",\"texts\":[" +
            Quoted(r.Texts[0]) + "," + Quoted(r.Texts[1]) + "," + Quoted(r.Texts[2]) + "," + Quoted(r.Texts[3]) +
            "],\"slot\":" + Number(r.Slot) + ",\"tooltip\":" + Quoted(r.Tooltip) + "}";
  }
  std::printf("%s}}\n", json.c_str());
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wcscmp(argv[1], L"snapshot") == 0) return Snapshot();
  if (argc >= 3 && std::wcscmp(argv[1], L"close") == 0)
    return Close(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  if (argc >= 2 && std::wcscmp(argv[1], L"pictures") == 0) return Pictures(argc >= 3 ? argv[2] : nullptr);
  if (argc >= 3 && std::wcscmp(argv[1], L"show") == 0) return Show(argv[2]);
  if (argc >= 3 && std::wcscmp(argv[1], L"load") == 0) return Load(argv[2]);
  if (argc >= 2 && std::wcscmp(argv[1], L"expected") == 0) return PrintExpected();
  if (argc >= 3 && std::wcscmp(argv[1], L"syscommand") == 0) return SysCommand(std::wcstoul(argv[2], nullptr, 0));
  if (argc >= 2 && std::wcscmp(argv[1], L"runvalue") == 0) return RunValue();
  std::fprintf(stderr,
               "usage: e2e_win_probe snapshot | close <ms> | pictures [scale] | show minimise|restore | load <module> "
               "| expected | syscommand <id> | runvalue\n");
  return 2;
}
