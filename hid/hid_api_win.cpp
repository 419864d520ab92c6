#include "hid/hid_api.h"

#include <string>

#include "hid/hid_api_win.h"

HidApiTable HidApi = {};

namespace {

HMODULE SystemLoader(const wchar_t* name, DWORD flags) { return LoadLibraryExW(name, nullptr, flags); }

HidModuleLoader Loader = SystemLoader;

// Only from the system folder: a bare name would also search the program's
// own folder, where a planted hid.dll would then run inside this process.
// Windows Vista and 7 without update KB2533623 refuse the flag as an
// invalid parameter; there the module is named by its full path instead.
HMODULE LoadSystemModule(const wchar_t* name) {
  const HMODULE module = Loader(name, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, length) + L"\\" + name;
  // The module's own imports are then looked for next to it first.
  return Loader(path.c_str(), LOAD_WITH_ALTERED_SEARCH_PATH);
}

// GetProcAddress gives a generic pointer; going through void (*)() tells the
// compiler the type change is meant.
template <typename Slot>
void BindEntryPoint(Slot& slot, HMODULE module, const char* name) {
  slot = module ? reinterpret_cast<Slot>(reinterpret_cast<void (*)()>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

HidModuleLoader SetHidModuleLoader(HidModuleLoader loader) {
  const HidModuleLoader previous = Loader == SystemLoader ? nullptr : Loader;
  Loader = loader ? loader : SystemLoader;
  return previous;
}

int BindHidApi() {
  HidApi.HidModule = LoadSystemModule(L"hid.dll");
  HidApi.SetupModule = LoadSystemModule(L"setupapi.dll");
#define HID_API_BIND(module, name) BindEntryPoint(HidApi.name, HidApi.module##Module, #name);
  HID_API_ENTRY_POINTS(HID_API_BIND)
#undef HID_API_BIND
  return 0;
}

int UnbindHidApi() {
  if (HidApi.HidModule) FreeLibrary(HidApi.HidModule);
  if (HidApi.SetupModule) FreeLibrary(HidApi.SetupModule);
  // Emptied, so that a call after this finds a null slot, never an address
  // in a module that may be gone.
  HidApi = {};
  return 0;
}
