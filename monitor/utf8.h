#pragma once
// Decoding one UTF-8 sequence, for the writers that must pass on only
// well-formed text (JSON, SVG).
#include <cstddef>
#include <cstdint>
#include <string_view>

// The length of the well-formed, shortest UTF-8 sequence at the start of s
// (1 to 4) with its code point in *point; 0 when there is none there.
inline std::size_t Utf8Sequence(std::string_view s, std::uint32_t* point) {
  if (s.empty()) return 0;
  const auto b = static_cast<unsigned char>(s[0]);
  std::size_t n = 0;
  std::uint32_t code = 0;
  if (b < 0x80) {
    *point = b;
    return 1;
  }
  if (b >= 0xC2 && b <= 0xDF) n = 2, code = b & 0x1F;
  else if (b >= 0xE0 && b <= 0xEF) n = 3, code = b & 0x0F;
  else if (b >= 0xF0 && b <= 0xF4) n = 4, code = b & 0x07;
  else return 0;
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return 0;
    code = (code << 6) | (c & 0x3F);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  *point = code;
  return n;
}
