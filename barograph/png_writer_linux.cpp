#include <cairo.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "barograph/png_writer.h"

namespace {

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

struct StreamOut {
  std::FILE* File;
  int Error;
};

cairo_status_t WriteToStream(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<StreamOut*>(closure);
  errno = 0;
  if (std::fwrite(data, 1, length, out->File) == length) return CAIRO_STATUS_SUCCESS;
  if (out->Error == 0) out->Error = errno;
  return CAIRO_STATUS_WRITE_ERROR;
}

void SetColour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0); }

void Paint(cairo_t* cr, const Shape& s) {
  SetColour(cr, s.Colour);
  cairo_set_line_width(cr, s.Width);
  cairo_set_dash(cr, nullptr, 0, 0);
  switch (s.Type) {
    case ShapeRect:
      cairo_rectangle(cr, s.Points[0].X, s.Points[0].Y, s.Points[1].X - s.Points[0].X, s.Points[1].Y - s.Points[0].Y);
      if (s.Width > 0) cairo_stroke(cr);
      else cairo_fill(cr);
      break;
    case ShapeLine: {
      static const double dash[] = {6, 4};
      if (s.Dashed) cairo_set_dash(cr, dash, 2, 0);
      cairo_move_to(cr, s.Points[0].X, s.Points[0].Y);
      cairo_line_to(cr, s.Points[1].X, s.Points[1].Y);
      cairo_stroke(cr);
      break;
    }
    case ShapePolyline:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_move_to(cr, s.Points[0].X, s.Points[0].Y);
      for (std::size_t i = 1; i < s.Points.size(); ++i) cairo_line_to(cr, s.Points[i].X, s.Points[i].Y);
      cairo_stroke(cr);
      break;
    case ShapeText: {
      cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                             s.Bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, s.FontSize);
      cairo_text_extents_t extents;
      cairo_text_extents(cr, s.Text.c_str(), &extents);
      double x = s.Points[0].X;
      if (s.Anchor == AnchorMiddle) x -= extents.x_advance / 2;
      if (s.Anchor == AnchorEnd) x -= extents.x_advance;
      cairo_move_to(cr, x, s.Points[0].Y);
      cairo_show_text(cr, s.Text.c_str());
      cairo_new_path(cr);
      break;
    }
  }
}

}  // namespace

bool PngOutputOffered() { return true; }

bool WritePicturePng(const Picture& picture, std::FILE* file) {
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, static_cast<int>(picture.Width), static_cast<int>(picture.Height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
  std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
  for (const Shape& s : picture.Shapes) Paint(cr.get(), s);
  cairo_surface_flush(surface.get());
  // Through the caller's stream, so that it may be a FIFO or standard
  // output; the first failed write's errno is kept for the caller.
  StreamOut out{file, 0};
  const bool written = cairo_surface_write_to_png_stream(surface.get(), WriteToStream, &out) == CAIRO_STATUS_SUCCESS;
  if (!written && out.Error != 0) errno = out.Error;
  return written;
}
