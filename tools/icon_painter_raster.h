#pragma once
// A small vector painter for the status pictures: shapes are signed distance
// functions, fills are sampled many times per pixel and composited with
// "over". Only +, -, *, / and sqrt are used on doubles, so a picture comes
// out bit for bit the same from every build.
#include <cstdint>
#include <functional>
#include <vector>

struct Vec {
  double x, y;
};

// A straight colour: red, green, blue from 0 to 255, alpha from 0 to 1.
struct Rgba {
  double r, g, b, a;
};

// Signed distance in picture pixels from a point to a shape's edge:
// negative inside, positive outside.
using Shape = std::function<double(Vec)>;
// The colour of a fill at a point, in picture pixels.
using Paint = std::function<Rgba(Vec)>;

// sin, cos and exp from basic arithmetic only, for reproducible pictures.
double PainterSin(double x);
double PainterCos(double x);
double PainterExp(double x);
inline constexpr double Pi = 3.14159265358979323846;

double Clamp01(double v);
Rgba Mix(const Rgba& a, const Rgba& b, double t);
inline Rgba Colour(double r, double g, double b, double a = 1.0) { return {r, g, b, a}; }

Shape Disc(Vec centre, double radius);
Shape Ellipse(Vec centre, double rx, double ry);
// The box from (x0, y0) to (x1, y1) with corners rounded by radius.
Shape Box(double x0, double y0, double x1, double y1, double radius = 0.0);
Shape Polygon(std::vector<Vec> points);
Shape Union(std::vector<Shape> shapes);
Shape Intersect(Shape a, Shape b);
// The shape grown (positive) or shrunk (negative) by a distance.
Shape Grow(Shape s, double distance);

Paint Solid(Rgba c);
struct Stop {
  double At;
  Rgba C;
};
Paint Linear(Vec from, Vec to, std::vector<Stop> stops);
Paint Radial(Vec centre, double radius, std::vector<Stop> stops);

// Premultiplied pixels, one picture or one layer of it.
struct Canvas {
  int Width = 0, Height = 0;
  double Scale = 1.0;  // output pixels per picture pixel
  int Samples = 16;    // samples per output pixel along each axis
  std::vector<Rgba> Pixels;
};

// A transparent canvas of size x size picture pixels, drawn at the given scale.
Canvas MakeCanvas(int size, double scale = 1.0);
Canvas BlankLike(const Canvas& c);

// Fills a shape with a paint. With soft > 0 the fill fades in over that
// distance inside the edge instead of starting at full strength.
void Fill(Canvas& c, const Shape& shape, const Paint& paint, double soft = 0.0, double opacity = 1.0);
// A Gaussian blur of the given standard deviation in picture pixels.
void Blur(Canvas& c, double sigma);
// Multiplies every pixel by a factor taken at the pixel's centre.
void Fade(Canvas& c, const std::function<double(Vec)>& factor);
// Keeps only what lies inside the shape, anti-aliased.
void ClipTo(Canvas& c, const Shape& shape);
void DrawOver(Canvas& dst, const Canvas& src, double opacity = 1.0);

// Straight 8-bit RGBA, rows from the top. Fully transparent pixels are all 0.
std::vector<std::uint8_t> ToRgba8(const Canvas& c);
