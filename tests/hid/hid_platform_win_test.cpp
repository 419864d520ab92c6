// The lookup and the kernel calls under it, on the system's own modules.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hid/hid_api.h"
#include "hid/hid_api_win.h"
#include "hid/hid_device.h"
#include "hid/hid_platform.h"
#include "hid/hid_setupapi_walk_win.h"

namespace {

class HidWindows : public ::testing::Test {
 protected:
  void SetUp() override { BindHidApi(); }
  void TearDown() override { UnbindHidApi(); }
};

TEST_F(HidWindows, LookupWithoutTheBarometerFindsNothing) {
  EXPECT_EQ(FindHidDevice(0x0802, 0x2015, -1, 0), nullptr);
  EXPECT_EQ(IsHidDevicePresent(0x0802, 0x2015, -1, 0), 0);
  EXPECT_EQ(OpenHidDevice(0x0802, 0x2015, -1, 0), nullptr);
}

TEST_F(HidWindows, TableCarriesTheBoundEntryPoints) {
  const SetupApiCalls p = NativeSetupApiCalls();
  EXPECT_NE(p.GetInterfaceClass, nullptr);
  EXPECT_NE(p.EnumInterface, nullptr);
  EXPECT_NE(p.GetInterfaceDetail, nullptr);
  EXPECT_NE(p.GetAttributes, nullptr);
  EXPECT_NE(p.GetFeature, nullptr);
}

TEST_F(HidWindows, InterfaceSetOfTheHidClassEndsWhereItsMembersDo) {
  const SetupApiCalls p = NativeSetupApiCalls();
  HidGuid guid{};
  p.GetInterfaceClass(&guid);
  // {4D1E55B2-F16F-11CF-88CB-001111000030}
  EXPECT_EQ(guid.Data1, 0x4D1E55B2u);
  EXPECT_EQ(guid.Data2, 0xF16F);
  const HidDeviceSet set = p.CreateInterfaceSet(&guid);
  ASSERT_NE(set, nullptr);
  HidInterfaceRecord record{};
  record.Size = p.InterfaceRecordSize;
  std::uint32_t i = 0;
  while (i < MaxHidInterfaces && p.EnumInterface(set, &guid, i, &record)) ++i;
  EXPECT_LT(i, MaxHidInterfaces);
  EXPECT_FALSE(p.EnumInterface(set, &guid, i, &record));
  p.DestroyInterfaceSet(set);
}

class HidWindowsFile : public HidWindows {
 protected:
  void SetUp() override {
    HidWindows::SetUp();
    wchar_t folder[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    wchar_t name[MAX_PATH] = {};
    ASSERT_NE(GetTempFileNameW(folder, L"hid", 0, name), 0u);
    path = name;
  }
  void TearDown() override {
    DeleteFileW(path.c_str());
    HidWindows::TearDown();
  }
  std::wstring path;
};

TEST_F(HidWindowsFile, OpenGivesAnInheritableHandleSharedForReadingAndWriting) {
  const SetupApiCalls p = NativeSetupApiCalls();
  const HidDeviceHandle first = p.OpenPath(path.c_str(), nullptr);
  ASSERT_NE(first, nullptr);
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(first, &flags));
  EXPECT_TRUE(flags & HANDLE_FLAG_INHERIT);
  // Writable: the handle was opened for writing as well.
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(first, "x", 1, &written, nullptr));
  // A second open while the first is held, as a presence test does.
  const HidDeviceHandle second = p.OpenPath(path.c_str(), nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(p.CloseDevice(second), 0);
  EXPECT_NE(CloseDeviceHandle(first), 0);
  EXPECT_FALSE(GetHandleInformation(first, &flags)) << "the handle is still open";
}

TEST_F(HidWindowsFile, FailedOpenIsNullNeverTheInvalidHandle) {
  const SetupApiCalls p = NativeSetupApiCalls();
  const std::wstring missing = path + L".missing";
  EXPECT_EQ(p.OpenPath(missing.c_str(), nullptr), nullptr);
  EXPECT_EQ(p.OpenPath(L"", nullptr), nullptr);
}

// A path that names nothing any more is a device unplugged since it was
// listed; one that is there but refuses (a folder) is not.
TEST_F(HidWindowsFile, FailedOpenTellsAGoneDeviceFromARefusal) {
  const SetupApiCalls p = NativeSetupApiCalls();
  struct Case {
    std::wstring Path;
    bool Gone;
  };
  wchar_t folder[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
  const Case cases[] = {
      {path + L".missing", true},
      {std::wstring(folder) + L"no-such-folder\\device", true},
      {folder, false},
      {L"", false},
  };
  for (const Case& c : cases) {
    bool gone = !c.Gone;
    EXPECT_EQ(p.OpenPath(c.Path.c_str(), &gone), nullptr);
    EXPECT_EQ(gone, c.Gone) << std::string(c.Path.begin(), c.Path.end());
  }
  bool gone = true;
  const HidDeviceHandle opened = p.OpenPath(path.c_str(), &gone);
  ASSERT_NE(opened, nullptr);
  EXPECT_FALSE(gone);
  p.CloseDevice(opened);
}

// Held by another program that lets readers in but no writer: the
// read-write open is refused with the system's reason kept for the reader,
// while the open with no access rights, for the identity, still works.
TEST_F(HidWindowsFile, HeldDeviceRefusesReadWriteButNotTheQuery) {
  const SetupApiCalls p = NativeSetupApiCalls();
  ASSERT_NE(p.OpenQuery, nullptr);
  const HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  bool gone = true;
  EXPECT_EQ(p.OpenPath(path.c_str(), &gone), nullptr);
  EXPECT_FALSE(gone);
  EXPECT_EQ(LastHidOpenError(), static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
  gone = true;
  const HidDeviceHandle query = p.OpenQuery(path.c_str(), &gone);
  ASSERT_NE(query, nullptr);
  EXPECT_FALSE(gone);
  // No access rights: nothing can be written through it.
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(query, "x", 1, &written, nullptr));
  p.CloseDevice(query);
  // Present though refused; absent once the path names nothing.
  const HidPlatform walk = NativeHidPlatform();
  EXPECT_EQ(walk.CanOpen(path.c_str()), 1);
  const std::wstring missing = path + L".missing";
  EXPECT_EQ(walk.CanOpen(missing.c_str()), 0);
  CloseHandle(holder);
  const HidDeviceHandle opened = p.OpenPath(path.c_str(), nullptr);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(LastHidOpenError(), 0ul);
  p.CloseDevice(opened);
}

TEST_F(HidWindows, FeatureReadOnAFileHandleIsRefused) {
  // Not a HID device: the library's own answer comes back, a failure.
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  wchar_t name[MAX_PATH] = {};
  ASSERT_NE(GetTempFileNameW(folder, L"hid", 0, name), 0u);
  const HidDeviceHandle h = NativeHidPlatform().OpenPath(name);
  ASSERT_NE(h, nullptr);
  std::uint8_t buffer[9] = {};
  EXPECT_EQ(GetFeatureReport(h, buffer, 9), 0);
  CloseDeviceHandle(h);
  DeleteFileW(name);
}

}  // namespace
