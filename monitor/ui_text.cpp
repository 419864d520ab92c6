#include "monitor/ui_text.h"

#ifdef _WIN32
namespace {

// Decodes one UTF-8 sequence at text[i]; returns the code point and moves i
// past it, or returns U+FFFD and moves one byte on for a malformed sequence.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  int length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    ++i;
    return U'\uFFFD';
  }
  if (i + length > text.size()) {
    ++i;
    return U'\uFFFD';
  }
  for (int k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return U'\uFFFD';
    }
    value = (value << 6) | (next & 0x3F);
  }
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++i;
    return U'\uFFFD';
  }
  i += length;
  return value;
}

}  // namespace

UiString UiStringFromUtf8(std::string_view utf8) {
  UiString result;
  result.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = NextCodePoint(utf8, i);
    if (c < 0x10000) {
      result.push_back(static_cast<wchar_t>(c));
    } else {
      result.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
      result.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return result;
}
#else
UiString UiStringFromUtf8(std::string_view utf8) { return UiString(utf8); }
#endif
