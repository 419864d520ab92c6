#include "barograph/svg_writer.h"

#include <charconv>
#include <cstdint>

#include "monitor/utf8.h"

namespace {

void Number(std::string* out, double v) {
  char text[32];
  // Two decimals are a hundredth of a pixel: plenty, and the file stays small.
  const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 2);
  std::string_view s(text, static_cast<std::size_t>(r.ptr - text));
  while (s.back() == '0') s.remove_suffix(1);
  if (s.back() == '.') s.remove_suffix(1);
  if (s == "-0") s = "0";
  out->append(s);
}

void Colour(std::string* out, Rgb c) {
  static constexpr char hex[] = "0123456789abcdef";
  out->push_back('#');
  for (unsigned char v : {c.R, c.G, c.B}) {
    out->push_back(hex[v >> 4]);
    out->push_back(hex[v & 15]);
  }
}

void Attribute(std::string* out, const char* name, double v) {
  out->append(" ").append(name).append("=\"");
  Number(out, v);
  out->push_back('"');
}

// Length of the well-formed UTF-8 sequence at the start of s, or 0; U+FFFE
// and U+FFFF are no characters XML allows either.
std::size_t Utf8Length(std::string_view s) {
  std::uint32_t code = 0;
  const std::size_t n = Utf8Sequence(s, &code);
  return code == 0xFFFE || code == 0xFFFF ? 0 : n;
}

}  // namespace

std::string EscapeSvgText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const char c = text[0];
    const std::size_t n = Utf8Length(text);
    if (n == 0 || (n == 1 && static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
      out.append("\xEF\xBF\xBD");
      text.remove_prefix(1);
      continue;
    }
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&quot;"); break;
      case '\'': out.append("&apos;"); break;
      default: out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return out;
}

namespace {

void AppendRect(std::string* out, const Shape& s) {
  out->append("<rect class=\"").append(EscapeSvgText(s.Role)).append("\"");
  Attribute(out, "x", s.Points[0].X);
  Attribute(out, "y", s.Points[0].Y);
  Attribute(out, "width", s.Points[1].X - s.Points[0].X);
  Attribute(out, "height", s.Points[1].Y - s.Points[0].Y);
  if (s.Width > 0) {
    out->append(" fill=\"none\" stroke=\"");
    Colour(out, s.Colour);
    out->push_back('"');
    Attribute(out, "stroke-width", s.Width);
  } else {
    out->append(" fill=\"");
    Colour(out, s.Colour);
    out->push_back('"');
  }
  out->append("/>\n");
}

void AppendLine(std::string* out, const Shape& s) {
  out->append("<line class=\"").append(EscapeSvgText(s.Role)).append("\"");
  Attribute(out, "x1", s.Points[0].X);
  Attribute(out, "y1", s.Points[0].Y);
  Attribute(out, "x2", s.Points[1].X);
  Attribute(out, "y2", s.Points[1].Y);
  out->append(" stroke=\"");
  Colour(out, s.Colour);
  out->push_back('"');
  Attribute(out, "stroke-width", s.Width);
  if (s.Dashed) out->append(" stroke-dasharray=\"6 4\"");
  out->append("/>\n");
}

void AppendPolyline(std::string* out, const Shape& s) {
  out->append("<path class=\"").append(EscapeSvgText(s.Role)).append("\" d=\"");
  for (std::size_t i = 0; i < s.Points.size(); ++i) {
    out->append(i == 0 ? "M" : " L");
    Number(out, s.Points[i].X);
    out->push_back(' ');
    Number(out, s.Points[i].Y);
  }
  out->append("\" fill=\"none\" stroke=\"");
  Colour(out, s.Colour);
  out->push_back('"');
  Attribute(out, "stroke-width", s.Width);
  out->append(" stroke-linejoin=\"round\" stroke-linecap=\"round\"/>\n");
}

void AppendText(std::string* out, const Shape& s) {
  out->append("<text class=\"").append(EscapeSvgText(s.Role)).append("\"");
  Attribute(out, "x", s.Points[0].X);
  Attribute(out, "y", s.Points[0].Y);
  Attribute(out, "font-size", s.FontSize);
  if (s.Bold) out->append(" font-weight=\"bold\"");
  if (s.Anchor == AnchorMiddle) out->append(" text-anchor=\"middle\"");
  if (s.Anchor == AnchorEnd) out->append(" text-anchor=\"end\"");
  out->append(" fill=\"");
  Colour(out, s.Colour);
  out->append("\" xml:space=\"preserve\">").append(EscapeSvgText(s.Text)).append("</text>\n");
}

}  // namespace

std::string WriteSvg(const Picture& picture) {
  std::string out;
  out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"");
  Attribute(&out, "width", picture.Width);
  Attribute(&out, "height", picture.Height);
  out.append(" viewBox=\"0 0 ");
  Number(&out, picture.Width);
  out.push_back(' ');
  Number(&out, picture.Height);
  out.append("\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n");
  for (const Shape& s : picture.Shapes) {
    switch (s.Type) {
      case ShapeRect: AppendRect(&out, s); break;
      case ShapeLine: AppendLine(&out, s); break;
      case ShapePolyline: AppendPolyline(&out, s); break;
      case ShapeText: AppendText(&out, s); break;
    }
  }
  out.append("</svg>\n");
  return out;
}
