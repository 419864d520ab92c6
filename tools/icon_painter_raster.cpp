/*
 * Paints shapes onto canvases of floating-point pixels and converts the result to bytes. Shapes
 * and paints are closures that keep copies of their parameters, and Fill calls them at many sample
 * points per pixel. Canvas pixels hold colour already multiplied by alpha, so blurring, fading,
 * clipping and layering work on all four channels alike. ToRgba8 comes last and divides the alpha
 * out again.
 */
#include "tools/icon_painter_raster.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
double Length(Vec v) { return std::sqrt(Dot(v, v)); }

// Needs at least one stop, in rising order of At. Outside the range the end colours continue. Two
// stops at the same place make a hard edge: t exactly there takes the first colour, anything above
// starts from the second.
Rgba AtStops(const std::vector<Stop>& stops, double t) {
  if (t <= stops.front().At) return stops.front().C;
  for (std::size_t i = 1; i < stops.size(); ++i) {
    if (t <= stops[i].At) {
      const double span = stops[i].At - stops[i - 1].At;
      return Mix(stops[i - 1].C, stops[i].C, span > 0 ? (t - stops[i - 1].At) / span : 1.0);
    }
  }
  return stops.back().C;
}

// Halves round up, and the range is limited before the conversion to int.
int RoundByte(double v) {
  const double r = std::floor(v + 0.5);
  return r < 0 ? 0 : r > 255 ? 255 : static_cast<int>(r);
}

}  // namespace

double PainterSin(double x) {
  // Bring x into [-pi/2, pi/2], where a short Taylor series is plenty.
  const double turns = std::floor(x / (2 * Pi) + 0.5);
  double r = x - turns * (2 * Pi);
  // sin(pi - r) equals sin(r), so the outer quarters fold inwards: 3 becomes about 0.1416.
  if (r > Pi / 2) r = Pi - r;
  if (r < -Pi / 2) r = -Pi - r;
  const double r2 = r * r;
  double term = r, sum = r;
  for (int k = 1; k <= 8; ++k) {
    // Each term comes from the one before, so no powers or factorials are computed.
    term = -term * r2 / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

double PainterCos(double x) { return PainterSin(x + Pi / 2); }

double PainterExp(double x) {
  // The two limits keep the result within the range of a double.
  if (x < -700) return 0.0;
  if (x > 700) x = 700;
  const double ln2 = 0.69314718055994530942;
  // Splits e^x into 2^k times e^r with r within about 0.35 of zero, where the series converges
  // fast. For x = 1, k is 1 and r about 0.307; the sum of about 1.359 is then doubled.
  const double k = std::floor(x / ln2 + 0.5);
  const double r = x - k * ln2;
  double term = 1.0, sum = 1.0;
  for (int i = 1; i <= 16; ++i) {
    term = term * r / i;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

Rgba Mix(const Rgba& a, const Rgba& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Shape Disc(Vec centre, double radius) {
  return [=](Vec p) { return Length(Sub(p, centre)) - radius; };
}

Shape Ellipse(Vec centre, double rx, double ry) {
  // Not the exact distance but never more than it, which is all Fill needs.
  return [=](Vec p) {
    const Vec q{(p.x - centre.x) / rx, (p.y - centre.y) / ry};
    return (Length(q) - 1.0) * std::min(rx, ry);
  };
}

Shape Box(double x0, double y0, double x1, double y1, double radius) {
  const Vec centre{(x0 + x1) / 2, (y0 + y1) / 2};
  const Vec half{(x1 - x0) / 2, (y1 - y0) / 2};
  return [=](Vec p) {
    // The absolute values fold all four corners into one, and q is measured from a box shrunk by
    // radius, which the last subtraction grows back with round corners.
    const Vec q{std::fabs(p.x - centre.x) - half.x + radius, std::fabs(p.y - centre.y) - half.y + radius};
    const Vec outside{std::max(q.x, 0.0), std::max(q.y, 0.0)};
    // The first part counts outside the shrunk box, the second inside it. For a sharp box from (0,
    // 0) to (10, 10), the point (13, 14) gives q = (3, 4) and distance 5, and the centre gives -5.
    return Length(outside) + std::min(std::max(q.x, q.y), 0.0) - radius;
  };
}

// Needs at least one point. The outline closes by itself, as j starts at the last point, and
// either winding direction works.
Shape Polygon(std::vector<Vec> points) {
  return [pts = std::move(points)](Vec p) {
    double best = Dot(Sub(p, pts[0]), Sub(p, pts[0]));
    bool inside = false;
    for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      const Vec e = Sub(pts[j], pts[i]), w = Sub(p, pts[i]);
      // The nearest spot on the edge, limited to its two ends.
      const double t = Clamp01(Dot(w, e) / Dot(e, e));
      const Vec d = Sub(w, Vec{e.x * t, e.y * t});
      best = std::min(best, Dot(d, d));
      // An edge counts as crossed only if p's height lies between its ends. One end is inclusive
      // and the other strict, so a shared corner is not counted twice. Every crossing flips
      // inside.
      const bool above = p.y >= pts[i].y, below = p.y<pts[j].y, left = e.x * w.y> e.y * w.x;
      if ((above && below && left) || (!above && !below && !left)) inside = !inside;
    }
    return inside ? -std::sqrt(best) : std::sqrt(best);
  };
}

// Needs at least one shape. The nearest edge decides.
Shape Union(std::vector<Shape> shapes) {
  return [s = std::move(shapes)](Vec p) {
    double d = s[0](p);
    for (std::size_t i = 1; i < s.size(); ++i) d = std::min(d, s[i](p));
    return d;
  };
}

Shape Intersect(Shape a, Shape b) {
  // A point is inside only when both distances are negative, so the larger one decides.
  return [a = std::move(a), b = std::move(b)](Vec p) { return std::max(a(p), b(p)); };
}

Shape Grow(Shape s, double distance) {
  // With distance 2, a point 1.5 outside the edge gets -0.5 and is now inside.
  return [s = std::move(s), distance](Vec p) { return s(p) - distance; };
}

Paint Solid(Rgba c) {
  return [=](Vec) { return c; };
}

Paint Linear(Vec from, Vec to, std::vector<Stop> stops) {
  const Vec axis = Sub(to, from);
  const double len2 = Dot(axis, axis);
  // Projects p onto the axis, giving 0 at from and 1 at to. The two points must differ, since len2
  // divides.
  return [=, s = std::move(stops)](Vec p) { return AtStops(s, Dot(Sub(p, from), axis) / len2); };
}

Paint Radial(Vec centre, double radius, std::vector<Stop> stops) {
  return [=, s = std::move(stops)](Vec p) { return AtStops(s, Length(Sub(p, centre)) / radius); };
}

Canvas MakeCanvas(int size, double scale) {
  Canvas c;
  // Fractions of a pixel are dropped: size 33 at scale 0.5 gives 16. Samples falls as the scale
  // rises, to 8 per axis at scale 2, but never below 1.
  c.Width = c.Height = static_cast<int>(size * scale);
  c.Scale = scale;
  // The same sample density in picture pixels at every scale.
  c.Samples = std::max(1, static_cast<int>(16 / scale));
  c.Pixels.assign(static_cast<std::size_t>(c.Width) * c.Height, Rgba{0, 0, 0, 0});
  return c;
}

Canvas BlankLike(const Canvas& c) {
  Canvas b = c;
  std::fill(b.Pixels.begin(), b.Pixels.end(), Rgba{0, 0, 0, 0});
  return b;
}

void Fill(Canvas& c, const Shape& shape, const Paint& paint, double soft, double opacity) {
  const int n = c.Samples;
  const double perPixel = 1.0 / (n * n);
  // Every shape's distance is exact or an underestimate, so a pixel whose
  // centre is further out than its corners are from it has no sample inside.
  const double reach = 0.75 / c.Scale;
  // From a pixel's centre to its corner is about 0.707 output pixels, so reach leaves a little
  // room for rounding.
  for (int y = 0; y < c.Height; ++y) {
    for (int x = 0; x < c.Width; ++x) {
      if (shape(Vec{(x + 0.5) / c.Scale, (y + 0.5) / c.Scale}) > reach) continue;
      Rgba sum{0, 0, 0, 0};
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
          const Vec p{(x + (i + 0.5) / n) / c.Scale, (y + (j + 0.5) / n) / c.Scale};
          const double d = shape(p);
          if (d >= 0) continue;
          // With soft = 4, a sample 1 inside the edge gets a quarter of the strength.
          const double cover = soft > 0 ? std::min(1.0, -d / soft) : 1.0;
          const Rgba k = paint(p);
          // Weighting the colour by alpha here makes the sums premultiplied.
          const double w = cover * k.a * opacity;
          sum.r += k.r * w;
          sum.g += k.g * w;
          sum.b += k.b * w;
          sum.a += w;
        }
      }
      if (sum.a == 0) continue;
      Rgba& dst = c.Pixels[static_cast<std::size_t>(y) * c.Width + x];
      // Samples that missed the shape still count in the average. If an opaque fill covers half of
      // them, a is 0.5 and half of the old pixel stays.
      const double a = sum.a * perPixel, keep = 1.0 - a;
      dst = {sum.r * perPixel + dst.r * keep, sum.g * perPixel + dst.g * keep, sum.b * perPixel + dst.b * keep,
             a + dst.a * keep};
    }
  }
}

void Blur(Canvas& c, double sigma) {
  // Must be above 0, as it divides below. Weights stop at three deviations: s = 2 gives radius 6
  // and 13 weights.
  const double s = sigma * c.Scale;
  const int radius = static_cast<int>(std::ceil(3 * s));
  std::vector<double> weights(static_cast<std::size_t>(2 * radius + 1));
  double total = 0;
  for (int k = -radius; k <= radius; ++k) {
    weights[static_cast<std::size_t>(k + radius)] = PainterExp(-(k * k) / (2 * s * s));
    total += weights[static_cast<std::size_t>(k + radius)];
  }
  // The weights must add up to 1, or the blur would change the overall strength.
  for (double& w : weights) w /= total;
  const auto pass = [&](bool horizontal) {
    std::vector<Rgba> out(c.Pixels.size(), Rgba{0, 0, 0, 0});
    for (int y = 0; y < c.Height; ++y) {
      for (int x = 0; x < c.Width; ++x) {
        Rgba sum{0, 0, 0, 0};
        for (int k = -radius; k <= radius; ++k) {
          const int sx = horizontal ? x + k : x, sy = horizontal ? y : y + k;
          // Neighbours outside the canvas count as transparent, so paint near the border fades.
          if (sx < 0 || sy < 0 || sx >= c.Width || sy >= c.Height) continue;
          const Rgba& p = c.Pixels[static_cast<std::size_t>(sy) * c.Width + sx];
          const double w = weights[static_cast<std::size_t>(k + radius)];
          sum.r += p.r * w;
          sum.g += p.g * w;
          sum.b += p.b * w;
          sum.a += p.a * w;
        }
        out[static_cast<std::size_t>(y) * c.Width + x] = sum;
      }
    }
    // Replaced only after the whole pass, so every sum reads unblurred neighbours.
    c.Pixels = std::move(out);
  };
  pass(true);
  // A Gaussian splits into a horizontal and a vertical pass, which costs far less than a full
  // square of weights. This one reads the result of the first.
  pass(false);
}

void Fade(Canvas& c, const std::function<double(Vec)>& factor) {
  for (int y = 0; y < c.Height; ++y) {
    for (int x = 0; x < c.Width; ++x) {
      const double f = Clamp01(factor(Vec{(x + 0.5) / c.Scale, (y + 0.5) / c.Scale}));
      Rgba& p = c.Pixels[static_cast<std::size_t>(y) * c.Width + x];
      p = {p.r * f, p.g * f, p.b * f, p.a * f};
    }
  }
}

void ClipTo(Canvas& c, const Shape& shape) {
  Canvas mask = BlankLike(c);
  // Only the mask's alpha is used, as the share of each pixel inside the shape; the colour does
  // not matter, but it must be opaque.
  Fill(mask, shape, Solid(Colour(0, 0, 0)));
  for (std::size_t i = 0; i < c.Pixels.size(); ++i) {
    const double f = mask.Pixels[i].a;
    Rgba& p = c.Pixels[i];
    p = {p.r * f, p.g * f, p.b * f, p.a * f};
  }
}

// Pixels are paired by index, so both canvases need the same width and height.
void DrawOver(Canvas& dst, const Canvas& src, double opacity) {
  for (std::size_t i = 0; i < dst.Pixels.size(); ++i) {
    const Rgba& s = src.Pixels[i];
    Rgba& d = dst.Pixels[i];
    const double keep = 1.0 - s.a * opacity;
    d = {s.r * opacity + d.r * keep, s.g * opacity + d.g * keep, s.b * opacity + d.b * keep,
         s.a * opacity + d.a * keep};
  }
}

std::vector<std::uint8_t> ToRgba8(const Canvas& c) {
  std::vector<std::uint8_t> out(c.Pixels.size() * 4, 0);
  for (std::size_t i = 0; i < c.Pixels.size(); ++i) {
    const Rgba& p = c.Pixels[i];
    const int a = RoundByte(p.a * 255);
    // Leaves the pixel all 0 and avoids a division by zero alpha below.
    if (a == 0) continue;
    // Undoes the premultiplication: a stored red of 100 at alpha 0.5 comes out as 200 with alpha
    // 128.
    out[i * 4 + 0] = static_cast<std::uint8_t>(RoundByte(p.r / p.a));
    out[i * 4 + 1] = static_cast<std::uint8_t>(RoundByte(p.g / p.a));
    out[i * 4 + 2] = static_cast<std::uint8_t>(RoundByte(p.b / p.a));
    out[i * 4 + 3] = static_cast<std::uint8_t>(a);
  }
  return out;
}
