#pragma once
// Reading ICO containers, the same on every platform: which image of a
// container is taken, the size asked for, and, where the toolkit has no ICO
// reader of its own, the image's pixels. Nothing here reads outside the
// bytes it is given, whatever they hold.
#include <cstdint>
#include <memory>
#include <span>

inline constexpr std::size_t IconDirectoryBytes = 6;
inline constexpr std::size_t IconEntryBytes = 16;
inline constexpr std::size_t IconHeaderBytes = 40;  // BITMAPINFOHEADER

// The bytes of the image a container's directory points to, or an empty span
// when the container is not an icon (reserved 0, type 1), has no entries, or
// its directory or the chosen image do not lie wholly inside it. Entry 0
// decides the size; of the entries of that size the one with the most bits
// per pixel wins, and of equally deep ones the earliest.
std::span<const std::uint8_t> ChooseIconImage(std::span<const std::uint8_t> container);

// The size an icon is made at: the image header's width, half its height
// (the height counts the colour rows and the mask rows), and its depth.
struct IconImageSize {
  std::int32_t Width;
  std::int32_t Height;
  std::uint16_t BitsPerPixel;
};

// 1 and the header's size when the image holds a whole header, else 0.
std::int32_t ReadIconImageSize(std::span<const std::uint8_t> image, IconImageSize& size);

// The pixels of an uncompressed 32-bit image as straight RGBA, rows from the
// top, Width x Height of ReadIconImageSize; null for any other image, or one
// whose pixels do not lie wholly inside the bytes. An image whose alpha is
// zero everywhere takes its transparency from the mask, as Windows does.
std::unique_ptr<std::uint8_t[]> DecodeIconPixels(std::span<const std::uint8_t> image);
