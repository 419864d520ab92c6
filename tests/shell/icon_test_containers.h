#pragma once
// Test-side helpers for ICO containers: containers made to order, the
// malformed ones every decoder must refuse, and the pixels of a stored one.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace icon_test {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

inline std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

inline std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// A BITMAPINFOHEADER with the given width, height field and depth, followed
// by body bytes all of the value marker.
inline Bytes MakeImage(std::int32_t width, std::int32_t heightField, std::uint16_t bitsPerPixel, std::uint32_t body,
                       std::uint8_t marker) {
  Bytes b(40 + std::size_t{body}, marker);
  std::fill_n(b.data(), 40, std::uint8_t{0});
  Put32(b, 0, 40);
  Put32(b, 4, static_cast<std::uint32_t>(width));
  Put32(b, 8, static_cast<std::uint32_t>(heightField));
  Put16(b, 12, 1);
  Put16(b, 14, bitsPerPixel);
  return b;
}

// A proper 32-bit icon image from straight RGBA pixels given top-down; the
// mask bit is 1 where transparent(x, y) says so.
inline Bytes Make32BitImage(int w, int h, const Bytes& rgba, const std::function<bool(int, int)>& transparent) {
  const std::size_t stride = static_cast<std::size_t>((w + 31) / 32 * 4);
  Bytes b = MakeImage(w, 2 * h, 32, static_cast<std::uint32_t>(w * h * 4 + static_cast<int>(stride) * h), 0);
  std::size_t at = 40;
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgba[static_cast<std::size_t>((y * w + x) * 4)];
      b[at++] = p[2];
      b[at++] = p[1];
      b[at++] = p[0];
      b[at++] = p[3];
    }
  }
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      if (transparent(x, y)) b[at + static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    at += stride;
  }
  return b;
}

struct Entry {
  std::uint8_t Width, Height;
  std::uint16_t BitsPerPixel;
  Bytes Image;
};

// A container whose images follow the directory in entry order.
inline Bytes MakeContainer(const std::vector<Entry>& entries) {
  Bytes b(6 + 16 * entries.size(), 0);
  Put16(b, 2, 1);
  Put16(b, 4, static_cast<std::uint32_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t e = 6 + 16 * i;
    b[e] = entries[i].Width;
    b[e + 1] = entries[i].Height;
    Put16(b, e + 4, 1);
    Put16(b, e + 6, entries[i].BitsPerPixel);
    Put32(b, e + 8, static_cast<std::uint32_t>(entries[i].Image.size()));
    Put32(b, e + 12, static_cast<std::uint32_t>(b.size()));
    b.insert(b.end(), entries[i].Image.begin(), entries[i].Image.end());
  }
  return b;
}

// A small icon every decoder takes: 2 x 2 pixels, one of them transparent.
inline Bytes SmallIcon() {
  const Bytes rgba = {200, 10, 20, 255, 30, 220, 40, 128, 50, 60, 230, 1, 0, 0, 0, 0};
  return MakeContainer({{2, 2, 32, Make32BitImage(2, 2, rgba, [](int x, int y) { return x == 1 && y == 1; })}});
}

struct Malformed {
  std::string Name;
  Bytes Container;
};

// Containers that are no icon, or whose directory or chosen image do not fit
// in their bytes. Each is SmallIcon() with one fault.
inline std::vector<Malformed> MalformedContainers() {
  const Bytes good = SmallIcon();
  const std::size_t size = good.size(), offset = Get32(good, 18);
  const auto with = [&](const std::function<void(Bytes&)>& change) {
    Bytes b = good;
    change(b);
    return b;
  };
  std::vector<Malformed> cases = {
      {"empty", {}},
      {"shorter than a directory", {0, 0, 1, 0, 1}},
      {"reserved 1", with([](Bytes& b) { b[0] = 1; })},
      {"reserved 256", with([](Bytes& b) { b[1] = 1; })},
      {"type 0", with([](Bytes& b) { b[2] = 0; })},
      {"type 2, a cursor", with([](Bytes& b) { b[2] = 2; })},
      {"type 257", with([](Bytes& b) { b[3] = 1; })},
      {"a PNG file", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'}},
      {"no entries", with([](Bytes& b) { Put16(b, 4, 0); })},
      {"no entries and nothing after the directory", {0, 0, 1, 0, 0, 0}},
      {"a directory and no entry", {0, 0, 1, 0, 1, 0}},
      {"more entries than the container holds", with([](Bytes& b) { Put16(b, 4, 0xFFFF); })},
      {"offset at the end", with([&](Bytes& b) { Put32(b, 18, static_cast<std::uint32_t>(size)); })},
      {"offset far outside", with([](Bytes& b) { Put32(b, 18, 0xFFFFFFFF); })},
      {"image one byte longer than the container",
       with([&](Bytes& b) { Put32(b, 14, static_cast<std::uint32_t>(size - offset + 1)); })},
      {"byte count of 4 GiB", with([](Bytes& b) { Put32(b, 14, 0xFFFFFFFF); })},
      {"offset and byte count adding up past 4 GiB", with([](Bytes& b) {
         Put32(b, 14, 0x80000000);
         Put32(b, 18, 0x80000000);
       })},
      {"image shorter than its header", with([](Bytes& b) { Put32(b, 14, 39); })},
      {"image of no bytes", with([](Bytes& b) { Put32(b, 14, 0); })},
  };
  // A deeper entry of the same size wins, and it points outside.
  Bytes deeper = MakeContainer(
      {{2, 2, 32, Make32BitImage(2, 2, Bytes(16, 255), [](int, int) { return false; })}, {2, 2, 64, Bytes(40, 0)}});
  Put32(deeper, 6 + 16 + 12, static_cast<std::uint32_t>(deeper.size()));
  cases.push_back({"the chosen entry points outside", deeper});
  return cases;
}

// Straight RGBA of pixel (x, y), counted from the top left, of a stored
// one-image 32-bit container.
inline std::array<std::uint8_t, 4> StoredPixel(std::span<const std::uint8_t> container, int x, int y) {
  const int w = container[6], h = container[7];
  const std::size_t at = Get32(container, 18) + 40 + static_cast<std::size_t>(((h - 1 - y) * w + x) * 4);
  return {container[at + 2], container[at + 1], container[at], container[at + 3]};
}

inline bool StoredMaskBit(std::span<const std::uint8_t> container, int x, int y) {
  const int w = container[6], h = container[7];
  const std::size_t stride = static_cast<std::size_t>((w + 31) / 32 * 4);
  const std::size_t at = Get32(container, 18) + 40 + static_cast<std::size_t>(w * h * 4) +
                         static_cast<std::size_t>(h - 1 - y) * stride + static_cast<std::size_t>(x / 8);
  return ((container[at] >> (7 - x % 8)) & 1) != 0;
}

}  // namespace icon_test
