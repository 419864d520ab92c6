#include "shell/icon_container.h"

#include <new>

namespace {

std::uint16_t Read16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t Read32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Icons are at most 256 pixels on a side; anything larger is not one.
constexpr std::int32_t LargestIconSide = 256;

}  // namespace

std::span<const std::uint8_t> ChooseIconImage(std::span<const std::uint8_t> container) {
  if (container.size() < IconDirectoryBytes) return {};
  if (Read16(container, 0) != 0 || Read16(container, 2) != 1) return {};
  const std::size_t count = Read16(container, 4);
  // No entries means nothing to take; a directory longer than the
  // container is not read at all.
  if (count == 0 || container.size() < IconDirectoryBytes + count * IconEntryBytes) return {};

  const auto entry = [&](std::size_t i) { return container.subspan(IconDirectoryBytes + i * IconEntryBytes); };
  const std::uint8_t width = entry(0)[0], height = entry(0)[1];
  std::size_t chosen = 0;
  std::uint16_t bestDepth = Read16(entry(0), 6);
  for (std::size_t i = 1; i < count; ++i) {
    const std::uint16_t depth = Read16(entry(i), 6);
    if (entry(i)[0] == width && entry(i)[1] == height && depth > bestDepth) {
      chosen = i;
      bestDepth = depth;
    }
  }
  const std::uint32_t bytes = Read32(entry(chosen), 8);
  const std::uint32_t offset = Read32(entry(chosen), 12);
  if (offset > container.size() || bytes > container.size() - offset) return {};
  return container.subspan(offset, bytes);
}

std::int32_t ReadIconImageSize(std::span<const std::uint8_t> image, IconImageSize& size) {
  if (image.size() < IconHeaderBytes) return 0;
  size.Width = static_cast<std::int32_t>(Read32(image, 4));
  size.Height = static_cast<std::int32_t>(Read32(image, 8)) / 2;
  size.BitsPerPixel = Read16(image, 14);
  return 1;
}

std::unique_ptr<std::uint8_t[]> DecodeIconPixels(std::span<const std::uint8_t> image) {
  IconImageSize size{};
  if (!ReadIconImageSize(image, size)) return nullptr;
  const std::uint32_t headerBytes = Read32(image, 0);
  const std::uint32_t compression = Read32(image, 16);
  const std::uint32_t paletteEntries = Read32(image, 32);
  if (size.BitsPerPixel != 32 || compression != 0 || headerBytes < IconHeaderBytes) return nullptr;
  if (size.Width < 1 || size.Width > LargestIconSide || size.Height < 1 || size.Height > LargestIconSide) {
    return nullptr;
  }
  // Checked in 64 bits, so no field can wrap the sums around.
  const std::uint64_t pixelsAt64 = std::uint64_t{headerBytes} + std::uint64_t{paletteEntries} * 4;
  const std::uint64_t pixelBytes64 = std::uint64_t(size.Width) * std::uint64_t(size.Height) * 4;
  if (pixelsAt64 > image.size() || pixelBytes64 > image.size() - pixelsAt64) return nullptr;
  const auto w = static_cast<std::size_t>(size.Width), h = static_cast<std::size_t>(size.Height);
  const auto pixelsAt = static_cast<std::size_t>(pixelsAt64), pixelBytes = w * h * 4;
  const std::size_t maskAt = pixelsAt + pixelBytes, maskStride = (w + 31) / 32 * 4;
  const bool hasMask = maskStride * h <= image.size() - maskAt;

  std::unique_ptr<std::uint8_t[]> rgba(new (std::nothrow) std::uint8_t[pixelBytes]);
  if (!rgba) return nullptr;
  bool anyAlpha = false;
  for (std::size_t y = 0; y < h; ++y) {
    // The image's rows run from the bottom up.
    const std::uint8_t* from = image.data() + pixelsAt + (h - 1 - y) * w * 4;
    std::uint8_t* to = rgba.get() + y * w * 4;
    for (std::size_t x = 0; x < w; ++x, from += 4, to += 4) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = from[3];
      anyAlpha = anyAlpha || from[3] != 0;
    }
  }
  if (!anyAlpha && hasMask) {
    for (std::size_t y = 0; y < h; ++y) {
      const std::uint8_t* mask = image.data() + maskAt + (h - 1 - y) * maskStride;
      for (std::size_t x = 0; x < w; ++x) {
        const bool transparent = ((mask[x / 8] >> (7 - x % 8)) & 1) != 0;
        rgba[(y * w + x) * 4 + 3] = transparent ? 0 : 255;
      }
    }
  }
  return rgba;
}
