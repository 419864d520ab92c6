#include <FL/Fl_Image.H>

#include <new>

#include "shell/icon_container.h"
#include "shell/status_icons.h"

StatusIcon DecodeIconContainer(std::span<const std::uint8_t> container) {
  const std::span<const std::uint8_t> image = ChooseIconImage(container);
  IconImageSize size{};
  if (!ReadIconImageSize(image, size)) return nullptr;
  std::unique_ptr<std::uint8_t[]> pixels = DecodeIconPixels(image);
  if (!pixels) return nullptr;
  // Four channels: FLTK blends the image by its straight alpha.
  auto* icon = new (std::nothrow) Fl_RGB_Image(pixels.get(), size.Width, size.Height, 4);
  if (!icon) return nullptr;
  // The image owns its pixels from here on and frees them with delete[].
  pixels.release();
  icon->alloc_array = 1;
  return icon;
}

void FreeStatusIcons() {
  for (StatusIcon& icon : StatusIcons) {
    delete icon;
    icon = nullptr;
  }
}
