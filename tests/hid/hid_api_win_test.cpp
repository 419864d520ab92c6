// The binding against the system's own modules.
#include "hid/hid_api_win.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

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

#define SLOT(module, name) {#name, #module[0] == 'H', [] { return Plain(HidApi.name); }},
const SlotCase Slots[] = {HID_API_ENTRY_POINTS(SLOT)};
#undef SLOT

// The names the binding must look up, in its order; written out here so a
// slip in the shared list shows.
const char* const ExpectedNames[] = {"HidD_GetHidGuid",
                                     "HidD_GetAttributes",
                                     "HidD_GetPreparsedData",
                                     "HidD_FreePreparsedData",
                                     "HidP_GetCaps",
                                     "HidD_GetInputReport",
                                     "HidD_SetOutputReport",
                                     "HidD_GetFeature",
                                     "HidD_SetFeature",
                                     "HidD_GetNumInputBuffers",
                                     "HidD_GetManufacturerString",
                                     "HidD_GetProductString",
                                     "HidD_GetSerialNumberString",
                                     "HidD_GetIndexedString",
                                     "SetupDiEnumDeviceInterfaces",
                                     "SetupDiGetDeviceInterfaceDetailW"};

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

TEST(HidApiBinding, ListsTheSixteenEntryPointsInOrder) {
  ASSERT_EQ(std::size(Slots), std::size(ExpectedNames));
  for (std::size_t i = 0; i < std::size(Slots); ++i) {
    EXPECT_STREQ(Slots[i].Name, ExpectedNames[i]);
    EXPECT_EQ(Slots[i].FromHid, i < 14) << Slots[i].Name;
  }
  EXPECT_EQ(sizeof(HidApiTable), 18 * sizeof(void*));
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
  // Nothing is left to call through.
  EXPECT_EQ(HidApi.HidModule, nullptr);
  EXPECT_EQ(HidApi.SetupModule, nullptr);
#define HID_API_EXPECT_CLEARED(module, name) EXPECT_EQ(HidApi.name, nullptr) << #name " kept its address";
  HID_API_ENTRY_POINTS(HID_API_EXPECT_CLEARED)
#undef HID_API_EXPECT_CLEARED

  FreeLibrary(ownHid);
  FreeLibrary(ownSetup);
  EXPECT_EQ(GetModuleHandleW(L"hid.dll"), nullptr) << "UnbindHidApi kept hid.dll";
  EXPECT_EQ(GetModuleHandleW(L"setupapi.dll"), nullptr) << "UnbindHidApi kept setupapi.dll";
}

// Windows without KB2533623 refuses the flag that confines the search to the
// system folder; the modules then come by their full path there.
std::vector<std::wstring> LoaderNames;
std::vector<DWORD> LoaderFlags;
DWORD RefusalError = ERROR_INVALID_PARAMETER;

HMODULE FlagRefusingLoader(const wchar_t* name, DWORD flags) {
  LoaderNames.emplace_back(name);
  LoaderFlags.push_back(flags);
  if (flags & LOAD_LIBRARY_SEARCH_SYSTEM32) {
    SetLastError(RefusalError);
    return nullptr;
  }
  return LoadLibraryExW(name, nullptr, flags);
}

class OldLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    LoaderNames.clear();
    LoaderFlags.clear();
    previous = SetHidModuleLoader(FlagRefusingLoader);
  }
  void TearDown() override {
    UnbindHidApi();
    SetHidModuleLoader(previous);
    RefusalError = ERROR_INVALID_PARAMETER;
  }
  HidModuleLoader previous = nullptr;
};

TEST_F(OldLoader, RefusedFlagLoadsByFullPathFromTheSystemFolder) {
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::wstring folder = std::wstring(system) + L"\\";
  BindHidApi();
  ASSERT_NE(HidApi.HidModule, nullptr);
  ASSERT_NE(HidApi.SetupModule, nullptr);
  EXPECT_EQ(Lower(ModulePath(HidApi.HidModule)), Lower(folder) + L"hid.dll");
  EXPECT_EQ(Lower(ModulePath(HidApi.SetupModule)), Lower(folder) + L"setupapi.dll");
  EXPECT_NE(HidApi.HidD_GetFeature, nullptr);
  EXPECT_EQ(LoaderNames,
            (std::vector<std::wstring>{L"hid.dll", folder + L"hid.dll", L"setupapi.dll", folder + L"setupapi.dll"}));
  EXPECT_EQ(LoaderFlags, (std::vector<DWORD>{LOAD_LIBRARY_SEARCH_SYSTEM32, LOAD_WITH_ALTERED_SEARCH_PATH,
                                             LOAD_LIBRARY_SEARCH_SYSTEM32, LOAD_WITH_ALTERED_SEARCH_PATH}));
}

TEST_F(OldLoader, AnyOtherFailureIsNotRetried) {
  RefusalError = ERROR_MOD_NOT_FOUND;
  BindHidApi();
  EXPECT_EQ(HidApi.HidModule, nullptr);
  EXPECT_EQ(HidApi.SetupModule, nullptr);
  EXPECT_EQ(HidApi.HidD_GetHidGuid, nullptr);
  EXPECT_EQ(LoaderNames, (std::vector<std::wstring>{L"hid.dll", L"setupapi.dll"}));
}

}  // namespace
