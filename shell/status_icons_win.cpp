#include <cstring>

#include "shell/icon_container.h"
#include "shell/status_icons_win.h"

const IconSystemCalls WindowsIconSystem = {
    &::GlobalAlloc,  &::GlobalFree,  &::CreateIconFromResourceEx, &::CreateIconFromResource, &::GetIconInfo,
    &::DeleteObject, &::DestroyIcon,
};
IconSystemCalls IconSystem = WindowsIconSystem;

StatusIcon DecodeIconContainer(std::span<const std::uint8_t> container) {
  const std::span<const std::uint8_t> image = ChooseIconImage(container);
  if (image.size() < IconHeaderBytes) return nullptr;
  const auto count = static_cast<DWORD>(image.size());
  // The icon is made from an aligned copy: the stored containers may lie at
  // any byte position in the program's data.
  const HGLOBAL block = IconSystem.GlobalAlloc(GMEM_FIXED, count);
  if (!block) return nullptr;
  auto* copy = static_cast<BYTE*>(block);  // a fixed block's handle is its address
  std::memcpy(copy, image.data(), count);
  IconImageSize size{};
  ReadIconImageSize(std::span<const std::uint8_t>(copy, count), size);
  HICON icon =
      IconSystem.CreateIconFromResourceEx(copy, count, TRUE, 0x30000, size.Width, size.Height, LR_DEFAULTCOLOR);
  if (!icon && size.BitsPerPixel != 16) icon = IconSystem.CreateIconFromResource(copy, count, TRUE, 0x30000);
  IconSystem.GlobalFree(block);
  if (!icon) return nullptr;
  ICONINFO info{};
  if (!IconSystem.GetIconInfo(icon, &info)) {
    // An icon the system cannot describe is no use, and is not kept.
    IconSystem.DestroyIcon(icon);
    return nullptr;
  }
  if (info.hbmColor) IconSystem.DeleteObject(info.hbmColor);
  if (info.hbmMask) IconSystem.DeleteObject(info.hbmMask);
  return icon;
}

void FreeStatusIcons() {
  for (StatusIcon& icon : StatusIcons) {
    if (icon) IconSystem.DestroyIcon(icon);
    icon = nullptr;
  }
}
