// Feeds arbitrary bytes to the ICO container reader: it must never read
// outside them, and whatever it hands back must lie inside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "shell/icon_container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> container(data, size);
  const std::span<const std::uint8_t> image = ChooseIconImage(container);
  if (!image.empty() && (image.data() < data || image.data() + image.size() > data + size)) std::abort();
  IconImageSize header{};
  if (!ReadIconImageSize(image, header)) return 0;
  const std::unique_ptr<std::uint8_t[]> pixels = DecodeIconPixels(image);
  if (pixels) {
    if (header.Width < 1 || header.Height < 1 || header.Width > 256 || header.Height > 256) std::abort();
    // Touch every pixel, so a buffer smaller than the picture shows.
    unsigned sum = 0;
    const std::size_t bytes = static_cast<std::size_t>(header.Width) * static_cast<std::size_t>(header.Height) * 4;
    for (std::size_t i = 0; i < bytes; ++i) sum += pixels[i];
    volatile unsigned keep = sum;
    (void)keep;
  }
  return 0;
}
