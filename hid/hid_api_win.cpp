#include "hid/hid_api.h"

#include "hid/hid_api_win.h"

HidApiTable HidApi = {};

namespace {

// Only from the system folder: a bare name would also search the program's
// own folder, where a planted hid.dll would then run inside this process.
HMODULE LoadSystemModule(const wchar_t* name) { return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); }

// GetProcAddress gives a generic pointer; going through void (*)() tells the
// compiler the type change is meant.
template <typename Slot>
void BindEntryPoint(Slot& slot, HMODULE module, const char* name) {
  slot = module ? reinterpret_cast<Slot>(reinterpret_cast<void (*)()>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

int BindHidApi() {
  HidApi.HidModule = LoadSystemModule(L"hid.dll");
  HidApi.SetupModule = LoadSystemModule(L"setupapi.dll");

  const HMODULE hid = HidApi.HidModule;
  BindEntryPoint(HidApi.HidD_GetHidGuid, hid, "HidD_GetHidGuid");
  BindEntryPoint(HidApi.HidD_GetAttributes, hid, "HidD_GetAttributes");
  BindEntryPoint(HidApi.HidD_GetPreparsedData, hid, "HidD_GetPreparsedData");
  BindEntryPoint(HidApi.HidD_FreePreparsedData, hid, "HidD_FreePreparsedData");
  BindEntryPoint(HidApi.HidP_GetCaps, hid, "HidP_GetCaps");
  BindEntryPoint(HidApi.HidD_GetInputReport, hid, "HidD_GetInputReport");
  BindEntryPoint(HidApi.HidD_SetOutputReport, hid, "HidD_SetOutputReport");
  BindEntryPoint(HidApi.HidD_GetFeature, hid, "HidD_GetFeature");
  BindEntryPoint(HidApi.HidD_SetFeature, hid, "HidD_SetFeature");
  BindEntryPoint(HidApi.HidD_GetNumInputBuffers, hid, "HidD_GetNumInputBuffers");
  BindEntryPoint(HidApi.HidD_GetManufacturerString, hid, "HidD_GetManufacturerString");
  BindEntryPoint(HidApi.HidD_GetProductString, hid, "HidD_GetProductString");
  BindEntryPoint(HidApi.HidD_GetSerialNumberString, hid, "HidD_GetSerialNumberString");
  BindEntryPoint(HidApi.HidD_GetIndexedString, hid, "HidD_GetIndexedString");

  const HMODULE setup = HidApi.SetupModule;
  BindEntryPoint(HidApi.SetupDiEnumDeviceInterfaces, setup, "SetupDiEnumDeviceInterfaces");
  BindEntryPoint(HidApi.SetupDiGetDeviceInterfaceDetailW, setup, "SetupDiGetDeviceInterfaceDetailW");
  return 0;
}

int UnbindHidApi() {
  // The slots keep their stale values: nothing reads them after this.
  if (HidApi.HidModule) FreeLibrary(HidApi.HidModule);
  if (HidApi.SetupModule) FreeLibrary(HidApi.SetupModule);
  return 0;
}
