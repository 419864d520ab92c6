#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/status_icons_win.h"
#include "tests/shell/icon_test_containers.h"

namespace {

using namespace icon_test;

struct IconSize {
  LONG Width = 0, Height = 0;
};

// What the program relies on: the icon's size as its colour bitmap tells it.
IconSize SizeOf(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {};
  BITMAP bitmap{};
  const int got = GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  if (got == 0) return {};
  return {bitmap.bmWidth, bitmap.bmHeight};
}

// --- With the real system ---

TEST(WindowsStatusIcons, EveryStoredContainerGivesAnIconOfItsSize) {
  const std::span<const std::uint8_t> containers[] = {
      StatusIconContainers[0], StatusIconContainers[1], StatusIconContainers[2], StatusIconContainers[3],
      StatusIconContainers[4], StatusIconContainers[5], ProgramIconContainer};
  const LONG sides[] = {24, 24, 24, 24, 32, 24, 32};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const HICON icon = DecodeIconContainer(containers[i]);
    ASSERT_NE(icon, nullptr);
    const IconSize size = SizeOf(icon);
    EXPECT_EQ(size.Width, sides[i]);
    EXPECT_EQ(size.Height, sides[i]);
    EXPECT_TRUE(DestroyIcon(icon));
  }
}

TEST(WindowsStatusIcons, FromAnyBytePosition) {
  // The stored bytes need no alignment: the icon is made from a copy.
  const auto stored = StatusIconContainers[IconClear];
  std::vector<std::uint8_t> shifted(stored.size() + 3);
  std::memcpy(shifted.data() + 3, stored.data(), stored.size());
  const HICON icon = DecodeIconContainer(std::span<const std::uint8_t>(shifted).subspan(3));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(SizeOf(icon).Width, 24);
  DestroyIcon(icon);
}

TEST(WindowsStatusIcons, MalformedContainersGiveNone) {
  const HICON good = DecodeIconContainer(SmallIcon());
  ASSERT_NE(good, nullptr);
  DestroyIcon(good);
  for (const Malformed& m : MalformedContainers()) {
    SCOPED_TRACE(m.Name);
    const Bytes bytes = m.Container;
    EXPECT_EQ(DecodeIconContainer(bytes), nullptr);
  }
  for (std::size_t length = 0; length < StatusIconContainers[IconConnected].size(); ++length) {
    const Bytes prefix(StatusIconContainers[IconConnected].begin(),
                       StatusIconContainers[IconConnected].begin() + static_cast<std::ptrdiff_t>(length));
    ASSERT_EQ(DecodeIconContainer(prefix), nullptr) << length;
  }
}

TEST(WindowsStatusIcons, LoadFillsEverySlotAndFreeEmptiesThem) {
  LoadStatusIcons();
  HICON loaded[IconSlotCount];
  for (int slot = 0; slot < IconSlotCount; ++slot) {
    loaded[slot] = StatusIcons[slot];
    ASSERT_NE(loaded[slot], nullptr) << slot;
    EXPECT_EQ(SizeOf(loaded[slot]).Width, slot == IconCloudy ? 32 : 24) << slot;
  }
  FreeStatusIcons();
  for (int slot = 0; slot < IconSlotCount; ++slot) {
    EXPECT_EQ(StatusIcons[slot], nullptr) << slot;
    // Destroyed: the system no longer knows the handle.
    ICONINFO info{};
    EXPECT_FALSE(GetIconInfo(loaded[slot], &info)) << slot;
  }
}

TEST(WindowsProgramIcon, IconGroupResourceOne) {
  const HMODULE self = GetModuleHandleW(nullptr);
  const HRSRC group = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(SizeofResource(self, group), 6u + 14u);
  const auto* dir = static_cast<const std::uint8_t*>(LockResource(LoadResource(self, group)));
  ASSERT_NE(dir, nullptr);
  const std::span<const std::uint8_t> d(dir, 20);
  EXPECT_EQ(Get16(d, 0), 0);
  EXPECT_EQ(Get16(d, 2), 1);
  EXPECT_EQ(Get16(d, 4), 1);
  EXPECT_EQ(d[6], 32);  // width
  EXPECT_EQ(d[7], 32);  // height
  EXPECT_EQ(d[8], 0);   // colour count
  EXPECT_EQ(Get16(d, 10), 1);
  EXPECT_EQ(Get16(d, 12), 32);
  EXPECT_EQ(Get32(d, 14), 4264u);
  EXPECT_EQ(Get16(d, 18), 1);  // icon resource 1

  const HRSRC image = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(3));  // RT_ICON
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(SizeofResource(self, image), 4264u);
  const void* bytes = LockResource(LoadResource(self, image));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::memcmp(bytes, ProgramIconContainer.data() + 22, 4264), 0);

  const auto icon = static_cast<HICON>(LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(SizeOf(icon).Width, 32);
  DestroyIcon(icon);
}

// --- With the calls watched ---

std::vector<std::string> Calls;
const std::uint8_t* StoredImage = nullptr;  // the image as stored, not to be used in place
HGLOBAL Block = nullptr;
bool FailAlloc = false, FailEx = false, FailFallback = false, FailInfo = false;
struct {
  const BYTE* Bits;
  DWORD Count;
  BOOL Icon;
  DWORD Version;
  int Width, Height;
  UINT Flags;
  bool CopyMatches;
} ExCall, FallbackCall;
const HICON ExIcon = reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x1110));
const HICON FallbackIcon = reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x2220));
const HBITMAP ColourBitmap = reinterpret_cast<HBITMAP>(static_cast<std::uintptr_t>(0x3330));
const HBITMAP MaskBitmap = reinterpret_cast<HBITMAP>(static_cast<std::uintptr_t>(0x4440));
std::size_t ImageBytes = 0;

HGLOBAL WINAPI WatchedGlobalAlloc(UINT flags, SIZE_T bytes) {
  Calls.push_back("GlobalAlloc " + std::to_string(flags) + " " + std::to_string(bytes));
  Block = FailAlloc ? nullptr : GlobalAlloc(flags, bytes);
  return Block;
}

HGLOBAL WINAPI WatchedGlobalFree(HGLOBAL block) {
  Calls.push_back(block == Block ? "GlobalFree block" : "GlobalFree other");
  return GlobalFree(block);
}

HICON WINAPI WatchedEx(PBYTE bits, DWORD count, BOOL icon, DWORD version, int width, int height, UINT flags) {
  Calls.push_back("CreateIconFromResourceEx");
  ExCall = {bits, count, icon, version, width, height, flags, std::memcmp(bits, StoredImage, ImageBytes) == 0};
  return FailEx ? nullptr : ExIcon;
}

HICON WINAPI WatchedFallback(PBYTE bits, DWORD count, BOOL icon, DWORD version) {
  Calls.push_back("CreateIconFromResource");
  FallbackCall = {bits, count, icon, version, 0, 0, 0, std::memcmp(bits, StoredImage, ImageBytes) == 0};
  return FailFallback ? nullptr : FallbackIcon;
}

BOOL WINAPI WatchedGetIconInfo(HICON icon, PICONINFO info) {
  Calls.push_back(icon == ExIcon         ? "GetIconInfo ex"
                  : icon == FallbackIcon ? "GetIconInfo fallback"
                                         : "GetIconInfo other");
  if (FailInfo) return FALSE;
  *info = ICONINFO{TRUE, 0, 0, MaskBitmap, ColourBitmap};
  return TRUE;
}

BOOL WINAPI WatchedDeleteObject(HGDIOBJ object) {
  Calls.push_back(object == ColourBitmap ? "DeleteObject colour"
                  : object == MaskBitmap ? "DeleteObject mask"
                                         : "DeleteObject other");
  return TRUE;
}

BOOL WINAPI WatchedDestroyIcon(HICON icon) {
  Calls.push_back("DestroyIcon " + std::to_string(reinterpret_cast<std::uintptr_t>(icon)));
  return TRUE;
}

class WatchedIconCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    Calls.clear();
    FailAlloc = FailEx = FailFallback = FailInfo = false;
    ExCall = FallbackCall = {};
    IconSystem = {WatchedGlobalAlloc, WatchedGlobalFree,   WatchedEx,         WatchedFallback,
                  WatchedGetIconInfo, WatchedDeleteObject, WatchedDestroyIcon};
    Use(StatusIconContainers[IconPartlyCloudy]);
  }
  void TearDown() override { IconSystem = WindowsIconSystem; }

  void Use(std::span<const std::uint8_t> container) {
    Container = container;
    StoredImage = container.data() + 22;
    ImageBytes = container.size() - 22;
  }

  std::span<const std::uint8_t> Container;
};

TEST_F(WatchedIconCalls, AnIconFromAnAlignedCopy) {
  EXPECT_EQ(DecodeIconContainer(Container), ExIcon);
  const std::vector<std::string> expected = {"GlobalAlloc 0 2440", "CreateIconFromResourceEx", "GlobalFree block",
                                             "GetIconInfo ex",     "DeleteObject colour",      "DeleteObject mask"};
  EXPECT_EQ(Calls, expected);
  EXPECT_EQ(static_cast<const void*>(ExCall.Bits), static_cast<const void*>(Block));
  EXPECT_NE(ExCall.Bits, StoredImage);
  EXPECT_TRUE(ExCall.CopyMatches);
  EXPECT_EQ(ExCall.Count, 2440u);
  EXPECT_EQ(ExCall.Icon, TRUE);
  EXPECT_EQ(ExCall.Version, 0x30000u);
  EXPECT_EQ(ExCall.Width, 24);
  EXPECT_EQ(ExCall.Height, 24);
  EXPECT_EQ(ExCall.Flags, static_cast<UINT>(LR_DEFAULTCOLOR));
}

TEST_F(WatchedIconCalls, SizeAskedForIsTheImageHeaders) {
  // The directory says 24 x 24; the image header says 20 wide, 2 x 18 high.
  Bytes container(Container.begin(), Container.end());
  Put32(container, 22 + 4, 20);
  Put32(container, 22 + 8, 36);
  Use(container);
  EXPECT_EQ(DecodeIconContainer(container), ExIcon);
  EXPECT_EQ(ExCall.Width, 20);
  EXPECT_EQ(ExCall.Height, 18);
}

TEST_F(WatchedIconCalls, TheOlderCallWhenTheFirstFails) {
  FailEx = true;
  EXPECT_EQ(DecodeIconContainer(Container), FallbackIcon);
  const std::vector<std::string> expected = {"GlobalAlloc 0 2440", "CreateIconFromResourceEx", "CreateIconFromResource",
                                             "GlobalFree block",   "GetIconInfo fallback",     "DeleteObject colour",
                                             "DeleteObject mask"};
  EXPECT_EQ(Calls, expected);
  EXPECT_EQ(static_cast<const void*>(FallbackCall.Bits), static_cast<const void*>(Block));
  EXPECT_TRUE(FallbackCall.CopyMatches);
  EXPECT_EQ(FallbackCall.Count, 2440u);
  EXPECT_EQ(FallbackCall.Icon, TRUE);
  EXPECT_EQ(FallbackCall.Version, 0x30000u);
}

TEST_F(WatchedIconCalls, NoOlderCallFor16BitImages) {
  FailEx = true;
  Bytes container(Container.begin(), Container.end());
  Put16(container, 22 + 14, 16);
  Use(container);
  EXPECT_EQ(DecodeIconContainer(container), nullptr);
  const std::vector<std::string> expected = {"GlobalAlloc 0 2440", "CreateIconFromResourceEx", "GlobalFree block"};
  EXPECT_EQ(Calls, expected);
  // Any other depth gets its second chance.
  for (const std::uint16_t depth : {1, 4, 8, 15, 17, 24, 32}) {
    Calls.clear();
    Put16(container, 22 + 14, depth);
    EXPECT_EQ(DecodeIconContainer(container), FallbackIcon) << depth;
    ASSERT_GE(Calls.size(), 3u);
    EXPECT_EQ(Calls[2], "CreateIconFromResource") << depth;
  }
}

TEST_F(WatchedIconCalls, BothCallsFailing) {
  FailEx = FailFallback = true;
  EXPECT_EQ(DecodeIconContainer(Container), nullptr);
  const std::vector<std::string> expected = {"GlobalAlloc 0 2440", "CreateIconFromResourceEx", "CreateIconFromResource",
                                             "GlobalFree block"};
  EXPECT_EQ(Calls, expected);
}

TEST_F(WatchedIconCalls, NoMemoryForTheCopy) {
  FailAlloc = true;
  EXPECT_EQ(DecodeIconContainer(Container), nullptr);
  const std::vector<std::string> expected = {"GlobalAlloc 0 2440"};
  EXPECT_EQ(Calls, expected);
}

TEST_F(WatchedIconCalls, AnIconTheSystemCannotDescribe) {
  FailInfo = true;
  EXPECT_EQ(DecodeIconContainer(Container), nullptr);
  const std::vector<std::string> expected = {"GlobalAlloc 0 2440", "CreateIconFromResourceEx", "GlobalFree block",
                                             "GetIconInfo ex", "DestroyIcon 4368"};
  EXPECT_EQ(Calls, expected);
}

TEST_F(WatchedIconCalls, TheCloudsAt32Pixels) {
  Use(StatusIconContainers[IconCloudy]);
  EXPECT_EQ(DecodeIconContainer(Container), ExIcon);
  EXPECT_EQ(Calls.front(), "GlobalAlloc 0 4264");
  EXPECT_EQ(ExCall.Count, 4264u);
  EXPECT_EQ(ExCall.Width, 32);
  EXPECT_EQ(ExCall.Height, 32);
}

TEST_F(WatchedIconCalls, MalformedContainersReachNoSystemCall) {
  for (const Malformed& m : MalformedContainers()) {
    SCOPED_TRACE(m.Name);
    EXPECT_EQ(DecodeIconContainer(m.Container), nullptr);
  }
  EXPECT_TRUE(Calls.empty());
}

TEST_F(WatchedIconCalls, FreeDestroysEveryIconOnceAndEmptiesTheSlots) {
  for (int slot = 0; slot < IconSlotCount; ++slot) {
    StatusIcons[slot] =
        slot == IconClear ? nullptr : reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x100 + slot));
  }
  FreeStatusIcons();
  const std::vector<std::string> expected = {"DestroyIcon 256", "DestroyIcon 257", "DestroyIcon 259", "DestroyIcon 260",
                                             "DestroyIcon 261"};
  EXPECT_EQ(Calls, expected);
  for (int slot = 0; slot < IconSlotCount; ++slot) EXPECT_EQ(StatusIcons[slot], nullptr) << slot;
  Calls.clear();
  FreeStatusIcons();
  EXPECT_TRUE(Calls.empty());
}

TEST_F(WatchedIconCalls, LoadDecodesTheSlotsInOrder) {
  LoadStatusIcons();
  int made = 0;
  std::vector<std::string> sizes;
  for (const std::string& call : Calls) {
    if (call.rfind("GlobalAlloc", 0) == 0) sizes.push_back(call);
    made += call == "CreateIconFromResourceEx";
  }
  EXPECT_EQ(made, IconSlotCount);
  const std::vector<std::string> expected = {"GlobalAlloc 0 2440", "GlobalAlloc 0 2440", "GlobalAlloc 0 2440",
                                             "GlobalAlloc 0 2440", "GlobalAlloc 0 4264", "GlobalAlloc 0 2440"};
  EXPECT_EQ(sizes, expected);
  for (int slot = 0; slot < IconSlotCount; ++slot) EXPECT_EQ(StatusIcons[slot], ExIcon) << slot;
  for (HICON& icon : StatusIcons) icon = nullptr;  // fakes, nothing to destroy
}

}  // namespace
