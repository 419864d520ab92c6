#pragma once
// The HID entry-point table on Windows: hid.dll and two functions of
// setupapi.dll, looked up by name so that a missing one leaves a null slot
// instead of stopping the program from starting.
// clang-format off
#include <windows.h>
#include <setupapi.h>
#include <hidsdi.h>
// clang-format on

// Every bound entry point in binding order, with the module it comes from.
// The one list drives the table, the binding and its test.
#define HID_API_ENTRY_POINTS(X)         \
  X(Hid, HidD_GetHidGuid)               \
  X(Hid, HidD_GetAttributes)            \
  X(Hid, HidD_GetPreparsedData)         \
  X(Hid, HidD_FreePreparsedData)        \
  X(Hid, HidP_GetCaps)                  \
  X(Hid, HidD_GetInputReport)           \
  X(Hid, HidD_SetOutputReport)          \
  X(Hid, HidD_GetFeature)               \
  X(Hid, HidD_SetFeature)               \
  X(Hid, HidD_GetNumInputBuffers)       \
  X(Hid, HidD_GetManufacturerString)    \
  X(Hid, HidD_GetProductString)         \
  X(Hid, HidD_GetSerialNumberString)    \
  X(Hid, HidD_GetIndexedString)         \
  X(Setup, SetupDiEnumDeviceInterfaces) \
  X(Setup, SetupDiGetDeviceInterfaceDetailW)

struct HidApiTable {
  HMODULE HidModule;
  HMODULE SetupModule;
#define HID_API_SLOT(module, name) decltype(&::name) name;
  HID_API_ENTRY_POINTS(HID_API_SLOT)
#undef HID_API_SLOT
};

// Filled by BindHidApi, emptied by UnbindHidApi.
extern HidApiTable HidApi;

// How a module is loaded: LoadLibraryExW without a file to reserve. Tests put
// another one in (null: the system's own) and get the previous one back.
using HidModuleLoader = HMODULE (*)(const wchar_t* name, DWORD flags);
HidModuleLoader SetHidModuleLoader(HidModuleLoader loader);

// The Windows error of the last read-write open of a HID interface that
// failed (ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION...); 0 when the last
// one worked or none was tried.
unsigned long LastHidOpenError();
