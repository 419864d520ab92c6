// The binding against the system's own modules.
#include "hid/hid_api_win.h"

#include <gtest/gtest.h>

#include <string>

#include "hid/hid_api.h"

namespace {

using AnyFunction = void (*)();

template <typename Slot>
AnyFunction Plain(Slot slot) {
  return reinterpret_cast<AnyFunction>(slot);
}

struct SlotCase {
  const char* Name;
  bool FromHid;  // else setupapi.dll
  AnyFunction (*Read)();
};

#define SLOT(name, fromHid) {#name, fromHid, [] { return Plain(HidApi.name); }}
const SlotCase Slots[] = {
    SLOT(HidD_GetHidGuid, true),
    SLOT(HidD_GetAttributes, true),
    SLOT(HidD_GetPreparsedData, true),
    SLOT(HidD_FreePreparsedData, true),
    SLOT(HidP_GetCaps, true),
    SLOT(HidD_GetInputReport, true),
    SLOT(HidD_SetOutputReport, true),
    SLOT(HidD_GetFeature, true),
    SLOT(HidD_SetFeature, true),
    SLOT(HidD_GetNumInputBuffers, true),
    SLOT(HidD_GetManufacturerString, true),
    SLOT(HidD_GetProductString, true),
    SLOT(HidD_GetSerialNumberString, true),
    SLOT(HidD_GetIndexedString, true),
    SLOT(SetupDiEnumDeviceInterfaces, false),
    SLOT(SetupDiGetDeviceInterfaceDetailW, false),
};
#undef SLOT

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

TEST(HidApiBinding, FillsAllSixteenSlotsWithTheNamedEntryPoints) {
  BindHidApi();
  ASSERT_NE(HidApi.HidModule, nullptr);
  ASSERT_NE(HidApi.SetupModule, nullptr);
  for (const SlotCase& slot : Slots) {
    const HMODULE module = slot.FromHid ? HidApi.HidModule : HidApi.SetupModule;
    const auto expected = reinterpret_cast<AnyFunction>(GetProcAddress(module, slot.Name));
    EXPECT_NE(slot.Read(), nullptr) << slot.Name;
    EXPECT_EQ(slot.Read(), expected) << slot.Name;
  }
  UnbindHidApi();
}

TEST(HidApiBinding, TakesTheModulesFromTheSystemFolderNotTheProgramsOwn) {
  // Decoys named hid.dll and setupapi.dll lie next to this program.
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::wstring systemFolder = Lower(system) + L"\\";
  BindHidApi();
  ASSERT_NE(HidApi.HidModule, nullptr);
  ASSERT_NE(HidApi.SetupModule, nullptr);
  EXPECT_EQ(Lower(ModulePath(HidApi.HidModule)), systemFolder + L"hid.dll");
  EXPECT_EQ(Lower(ModulePath(HidApi.SetupModule)), systemFolder + L"setupapi.dll");
  UnbindHidApi();
}

// Each module is released exactly once: a reference of the test's own
// outlives the unbinding, and once that goes too the module is gone.
TEST(HidApiBinding, UnbindReleasesOneReferenceToEachModule) {
  for (const wchar_t* name : {L"hid.dll", L"setupapi.dll"}) {
    ASSERT_EQ(GetModuleHandleW(name), nullptr) << "already loaded, so nothing to watch";
  }
  const HMODULE ownHid = LoadLibraryExW(L"hid.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const HMODULE ownSetup = LoadLibraryExW(L"setupapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(ownHid, nullptr);
  ASSERT_NE(ownSetup, nullptr);

  BindHidApi();
  EXPECT_EQ(HidApi.HidModule, ownHid);
  EXPECT_EQ(HidApi.SetupModule, ownSetup);
  UnbindHidApi();
  EXPECT_EQ(GetModuleHandleW(L"hid.dll"), ownHid);
  EXPECT_EQ(GetModuleHandleW(L"setupapi.dll"), ownSetup);

  FreeLibrary(ownHid);
  FreeLibrary(ownSetup);
  EXPECT_EQ(GetModuleHandleW(L"hid.dll"), nullptr) << "UnbindHidApi kept hid.dll";
  EXPECT_EQ(GetModuleHandleW(L"setupapi.dll"), nullptr) << "UnbindHidApi kept setupapi.dll";
}

}  // namespace
