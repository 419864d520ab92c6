#include <cairo.h>

#include <memory>

#include "barograph/png_writer.h"

namespace {

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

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

bool WritePicturePng(const Picture& picture, const char* path) {
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, static_cast<int>(picture.Width), static_cast<int>(picture.Height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
  std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
  for (const Shape& s : picture.Shapes) Paint(cr.get(), s);
  cairo_surface_flush(surface.get());
  return cairo_surface_write_to_png(surface.get(), path) == CAIRO_STATUS_SUCCESS;
}
