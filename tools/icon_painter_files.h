#pragma once
// The file formats the painter writes: ICO containers for the program and
// PNG pictures for the Linux desktop and the README.
#include <cstdint>
#include <string>
#include <vector>

// Header fields of the one image of an ICO container that the readers do
// not rely on but that we still write as our icons always had them.
struct IcoHeaderFields {
  std::uint32_t ImageSize;
  std::int32_t PixelsPerMetre;
};

// One ICO container with one 32-bit image: rgba is straight 8-bit RGBA,
// rows from the top, size x size pixels.
std::vector<std::uint8_t> MakeIco(const std::vector<std::uint8_t>& rgba, int size, IcoHeaderFields fields);

// A PNG file of 8-bit RGB (channels 3) or RGBA (channels 4), rows from the top.
std::vector<std::uint8_t> MakePng(const std::vector<std::uint8_t>& pixels, int width, int height, int channels);

// The zlib stream of the data: one deflate block with the fixed codes.
std::vector<std::uint8_t> ZlibCompress(const std::vector<std::uint8_t>& data);

int WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// 1 when the folder exists afterwards, made if need be.
int MakeFolder(const std::string& path);
