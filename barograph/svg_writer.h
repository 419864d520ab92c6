#pragma once
// Writes a picture as SVG text.
#include <string>
#include <string_view>

#include "barograph/barograph.h"

// Text and attribute values with &, <, >, " and ' escaped; bytes that XML
// does not allow (control characters, broken UTF-8) become U+FFFD.
std::string EscapeSvgText(std::string_view text);
std::string WriteSvg(const Picture& picture);
