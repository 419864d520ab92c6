// A hid.dll for the end-to-end tests: HID devices are the files of the
// simulated-device folder, and a device handle is an open handle on the file.
//
// With BAROMETER_SIM_REFUSE_WINDOW set, the program's main window cannot be
// made: a CBT hook, set when the program binds this module (before it makes
// its window), refuses it. The log notes when the program lets the module go.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <hidsdi.h>
}

#include "tests/expected_look.h"
#include "tests/sim/sim_win/sim_win.h"

namespace {

// The interface class of HID devices, as the system's hid.dll reports it.
constexpr GUID HidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

int FeatureReads = 0;

BOOLEAN Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

HHOOK WindowHook = nullptr;

LRESULT CALLBACK RefuseMainWindow(int code, WPARAM window, LPARAM details) {
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTW* create = reinterpret_cast<const CBT_CREATEWNDW*>(details)->lpcs;
    wchar_t title[64] = {};
    MultiByteToWideChar(CP_UTF8, 0, Expected::Title, -1, title, 64);
    if (!create->hwndParent && HIWORD(reinterpret_cast<ULONG_PTR>(create->lpszName)) &&
        std::wcscmp(create->lpszName, title) == 0) {
      AppendSimLog("window refused");
      return 1;
    }
  }
  return CallNextHookEx(WindowHook, code, window, details);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH && std::getenv("BAROMETER_SIM_REFUSE_WINDOW"))
    WindowHook = SetWindowsHookExW(WH_CBT, RefuseMainWindow, nullptr, GetCurrentThreadId());
  if (reason == DLL_PROCESS_DETACH) {
    if (WindowHook) UnhookWindowsHookEx(WindowHook);
    // Let go by FreeLibrary, not by the end of the process.
    if (!reserved) AppendSimLog("hid.dll released");
  }
  return TRUE;
}

void NTAPI HidD_GetHidGuid(LPGUID hidGuid) {
  if (hidGuid) *hidGuid = HidInterfaceClass;
}

BOOLEAN NTAPI HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) {
  SimDevice sim;
  if (!attributes) return Fail(ERROR_INVALID_PARAMETER);
  if (!SimDeviceOfHandle(device, sim)) return Fail(ERROR_DEVICE_NOT_CONNECTED);
  if (sim.AttributesFail) return Fail(ERROR_GEN_FAILURE);
  attributes->VendorID = sim.Vendor;
  attributes->ProductID = sim.Product;
  attributes->VersionNumber = sim.Version;
  return TRUE;
}

// A device answers only with its one feature report, and only into a buffer
// that holds all of it.
BOOLEAN NTAPI HidD_GetFeature(HANDLE device, PVOID buffer, ULONG length) {
  const int read = ++FeatureReads;
  SimDevice sim;
  BOOLEAN ok = FALSE;
  DWORD error = ERROR_GEN_FAILURE;
  auto* bytes = static_cast<unsigned char*>(buffer);
  if (!bytes || length == 0) {
    error = ERROR_INVALID_PARAMETER;
  } else if (!SimDeviceOfHandle(device, sim)) {
    error = ERROR_DEVICE_NOT_CONNECTED;
  } else if (sim.FeatureReadFails || length < sim.Report.size() || bytes[0] != sim.Report[0]) {
    error = ERROR_GEN_FAILURE;
  } else {
    std::memcpy(bytes, sim.Report.data(), sim.Report.size());
    ok = TRUE;
  }
  AppendSimLog("feature " + std::to_string(read) + (ok ? " ok" : " failed") + " length=" + std::to_string(length) +
               (ok ? "" : " error=" + std::to_string(error)));
  if (!ok) SetLastError(error);
  return ok;
}

// Bound by the program but never called by it: they only fail.
BOOLEAN NTAPI HidD_GetPreparsedData(HANDLE, PHIDP_PREPARSED_DATA*) { return Fail(ERROR_NOT_SUPPORTED); }
BOOLEAN NTAPI HidD_FreePreparsedData(PHIDP_PREPARSED_DATA) { return Fail(ERROR_NOT_SUPPORTED); }
NTSTATUS NTAPI HidP_GetCaps(PHIDP_PREPARSED_DATA, PHIDP_CAPS) { return HIDP_STATUS_INVALID_PREPARSED_DATA; }
BOOLEAN NTAPI HidD_GetInputReport(HANDLE, PVOID, ULONG) { return Fail(ERROR_NOT_SUPPORTED); }
BOOLEAN NTAPI HidD_SetOutputReport(HANDLE, PVOID, ULONG) { return Fail(ERROR_NOT_SUPPORTED); }
BOOLEAN NTAPI HidD_SetFeature(HANDLE, PVOID, ULONG) { return Fail(ERROR_NOT_SUPPORTED); }
BOOLEAN NTAPI HidD_GetNumInputBuffers(HANDLE, PULONG) { return Fail(ERROR_NOT_SUPPORTED); }
BOOLEAN NTAPI HidD_GetManufacturerString(HANDLE, PVOID, ULONG) { return Fail(ERROR_NOT_SUPPORTED); }
BOOLEAN NTAPI HidD_GetProductString(HANDLE, PVOID, ULONG) { return Fail(ERROR_NOT_SUPPORTED); }
BOOLEAN NTAPI HidD_GetSerialNumberString(HANDLE, PVOID, ULONG) { return Fail(ERROR_NOT_SUPPORTED); }
BOOLEAN NTAPI HidD_GetIndexedString(HANDLE, ULONG, PVOID, ULONG) { return Fail(ERROR_NOT_SUPPORTED); }

}  // extern "C"
