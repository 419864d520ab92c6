// Paints the status pictures and the program's icon and writes them as the
// ICO containers the program embeds, the same pictures 1.5 and 2 times as
// large for scaled Linux windows (resources/scale-1.5, resources/scale-2), a
// PNG of the program icon for the Linux desktop and a contact sheet for the
// README:
//
//   icon_painter <resources folder> <docs folder>
//
// The output is the same byte for byte on every run, so the committed files
// can be checked against a fresh painting.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/icon_painter_files.h"
#include "tools/icon_painter_raster.h"

namespace {

// Rays or corona points: n thin triangles around a centre, their bases on a
// circle of radius inner, their tips on a circle of radius outer.
Shape Rays(Vec centre, int n, double inner, double outer, double halfBase, double turn) {
  std::vector<Shape> rays;
  for (int i = 0; i < n; ++i) {
    const double a = turn + 2 * Pi * i / n;
    const Vec dir{PainterCos(a), PainterSin(a)}, side{-dir.y, dir.x};
    const Vec base{centre.x + dir.x * inner, centre.y + dir.y * inner};
    rays.push_back(Polygon({{base.x + side.x * halfBase, base.y + side.y * halfBase},
                            {centre.x + dir.x * outer, centre.y + dir.y * outer},
                            {base.x - side.x * halfBase, base.y - side.y * halfBase}}));
  }
  return Union(std::move(rays));
}

// A fill whose colour turns into an edge colour within width of the shape's
// edge, for outlines that stay anti-aliased and soft.
Paint Edged(Shape shape, Paint inner, Rgba edge, double width) {
  return [=](Vec p) {
    const Rgba c = inner(p);
    const double t = 1.0 - Clamp01(-shape(p) / width);
    return Mix(c, Rgba{edge.r, edge.g, edge.b, c.a}, t);
  };
}

// Fades everything out near the picture's border.
void FadeAtBorder(Canvas& c, int size, double width) {
  Fade(c, [=](Vec p) {
    const double d = std::min(std::min(p.x, p.y), std::min(size - p.x, size - p.y));
    return d / width;
  });
}

// --- The USB plug ----------------------------------------------------------

struct PlugColours {
  Rgba BodyTopLeft, BodyBottomRight, BodyEdge, Symbol, SymbolBright;
};

void DrawPlug(Canvas& c, const PlugColours& k) {
  const Shape shell = Box(4, 1, 20, 12, 0.8);
  const Shape body = Box(1, 12, 23, 23, 2.5);
  // One silhouette, so where the shell meets the body nothing shows through.
  const Shape silhouette = Union({Box(4, 1, 20, 14, 0.8), body});

  const Paint shellFill =
      Edged(shell, Linear({4, 1}, {20, 12}, {{0, Colour(254, 254, 254)}, {1, Colour(231, 232, 233)}}),
            Colour(150, 152, 156), 1.0);
  const Paint bodyFill =
      Edged(body, Linear({1, 12}, {23, 23}, {{0, k.BodyTopLeft}, {1, k.BodyBottomRight}}), k.BodyEdge, 1.2);
  Fill(
      c, silhouette, [&](Vec p) { return p.y < 12 ? shellFill(p) : bodyFill(p); }, 0.7);

  // The seam down the middle of the shell and its two square openings.
  Fill(c, Box(11.6, 2, 12.4, 11), Solid(Colour(150, 152, 156)), 0, 0.3);
  const Paint opening = Linear({0, 5}, {0, 7}, {{0, Colour(88, 88, 88)}, {1, Colour(108, 108, 108)}});
  Fill(c, Box(7, 5, 9, 7), opening);
  Fill(c, Box(15, 5, 17, 7), opening);

  // The USB trident, columns 6 to 18 and rows 14 to 20: a stem with a dot on
  // the left, a branch rising to a round end and one falling to a square
  // end, an arrow tip on the right. Its lines sit on whole pixels and its
  // diagonals are pixel steps: at this size a smooth thin line turns to mud.
  const double stem = 17.5;
  const Shape lines = Union({
      Box(8, 17, 16.5, 18),
      Box(10, 16, 11, 17),
      Box(11, 15, 14.2, 16),
      Box(12, 18, 13, 19),
      Box(13, 19, 15.2, 20),
  });
  Fill(c, lines, Solid(k.Symbol));
  Fill(c, Disc({15, 15}, 1.1), Solid(k.Symbol));
  Fill(c, Box(15, 19, 17, 21), Solid(k.Symbol));
  Fill(c, Disc({7.5, stem}, 1.5), Solid(k.SymbolBright));
  Fill(c, Polygon({{16, 15.7}, {19, stem}, {16, 19.3}}), Solid(k.SymbolBright));
}

void DrawDisconnected(Canvas& c) {
  DrawPlug(
      c, {Colour(124, 126, 129), Colour(74, 72, 71), Colour(58, 58, 60), Colour(205, 207, 210), Colour(255, 255, 255)});
}

void DrawConnected(Canvas& c) {
  DrawPlug(c, {Colour(168, 198, 224), Colour(111, 166, 205), Colour(92, 101, 107), Colour(226, 238, 250),
               Colour(255, 255, 255)});
}

// --- The sun -----------------------------------------------------------------

void DrawClear(Canvas& c) {
  const Vec centre{12, 12};
  Canvas corona = BlankLike(c);
  Fill(corona, Disc(centre, 11), Radial(centre, 11, {{0.6, Colour(246, 165, 11, 0.4)}, {1, Colour(246, 165, 11, 0)}}));
  Fill(corona, Rays(centre, 20, 6.5, 11.4, 1.15, -Pi / 2), Solid(Colour(246, 165, 11, 0.95)));
  Blur(corona, 0.45);
  Fade(corona, [=](Vec p) {
    const double dx = p.x - centre.x, dy = p.y - centre.y;
    return (11.8 - std::sqrt(dx * dx + dy * dy)) / 3.0;
  });
  DrawOver(c, corona);
  Fill(c, Disc(centre, 7.5),
       Radial({9.4, 9.2}, 10.5, {{0, Colour(249, 232, 151)}, {0.45, Colour(248, 209, 26)}, {1, Colour(238, 142, 44)}}),
       0.6);
}

// --- Clouds --------------------------------------------------------------------

// A cloud: a thin outline around its silhouette, the inside shaded from top
// to bottom, and a soft highlight on the upper left of each rounded top.
struct Puff {
  Vec Centre;
  double Radius;
};

// The outline is lighter at the top, where it may cross a sun.
void DrawCloud(Canvas& c, const Shape& shape, const std::vector<Puff>& puffs, Vec shadeFrom, Vec shadeTo,
               std::vector<Stop> shades, Rgba outlineTop, Rgba outline, double outlineWidth, double highlight) {
  Fill(c, shape, Linear(shadeFrom, shadeTo, {{0.1, outlineTop}, {0.6, outline}}), 0.5);
  const Shape inside = Grow(shape, -outlineWidth);
  Fill(c, inside, Linear(shadeFrom, shadeTo, std::move(shades)), 0.5);
  for (const Puff& p : puffs) {
    const Vec spot{p.Centre.x - 0.3 * p.Radius, p.Centre.y - 0.35 * p.Radius};
    Fill(c, Intersect(Disc(p.Centre, p.Radius - outlineWidth - 0.2), inside),
         Radial(spot, p.Radius, {{0, Colour(255, 255, 255, highlight)}, {1, Colour(255, 255, 255, 0)}}), 0.5);
  }
}

void DrawPartlyCloudy(Canvas& c) {
  const Vec sun{13.5, 8.5};
  Canvas glow = BlankLike(c);
  Fill(glow, Disc(sun, 10.5), Radial(sun, 10.5, {{0.6, Colour(255, 173, 0, 0.45)}, {1, Colour(255, 173, 0, 0)}}));
  Fill(glow, Rays(sun, 12, 7, 10.8, 0.9, -Pi / 2 + Pi / 12), Solid(Colour(255, 173, 0, 0.5)));
  Blur(glow, 0.45);
  FadeAtBorder(glow, 24, 1.5);
  DrawOver(c, glow);
  Fill(c, Disc(sun, 7),
       Radial({12.5, 7.5}, 8.2, {{0, Colour(255, 244, 40)}, {0.55, Colour(255, 236, 0)}, {1, Colour(255, 198, 0)}}),
       0.6);

  const std::vector<Puff> puffs = {{{13.5, 16.8}, 4.8}, {{7.6, 17.6}, 3.6}, {{19.2, 16.9}, 3.3}};
  const Shape cloud = Union({Disc(puffs[0].Centre, puffs[0].Radius), Disc(puffs[1].Centre, puffs[1].Radius),
                             Disc(puffs[2].Centre, puffs[2].Radius), Box(0.8, 15.5, 17, 21.9, 2.8)});
  DrawCloud(c, cloud, puffs, {0, 12}, {0, 22},
            {{0, Colour(236, 242, 228)}, {0.35, Colour(226, 235, 220)}, {1, Colour(141, 173, 182)}},
            Colour(200, 212, 204), Colour(118, 148, 160), 0.7, 0.5);
}

void DrawCloudy(Canvas& c) {
  Canvas shadow = BlankLike(c);
  Fill(shadow, Ellipse({18.5, 29.2}, 11.5, 1.6), Solid(Colour(30, 42, 60, 0.5)));
  Blur(shadow, 0.7);
  ClipTo(shadow, Box(0, 27.5, 32, 31));
  DrawOver(c, shadow);

  const Rgba outline = Colour(74, 134, 180);
  const std::vector<Stop> shades = {
      {0, Colour(249, 252, 254)}, {0.45, Colour(207, 225, 236)}, {1, Colour(133, 193, 219)}};
  const std::vector<Puff> backPuffs = {{{17.5, 10}, 9}, {{7.6, 12.6}, 5}, {{25.6, 14}, 4.9}};
  const Shape back =
      Union({Disc(backPuffs[0].Centre, backPuffs[0].Radius), Disc(backPuffs[1].Centre, backPuffs[1].Radius),
             Disc(backPuffs[2].Centre, backPuffs[2].Radius), Box(2, 12, 30.5, 21.5, 4.5)});
  DrawCloud(c, back, backPuffs, {0, 1}, {0, 21.5}, shades, outline, outline, 0.85, 0.5);
  // The two clouds in front share one base line.
  const std::vector<Puff> leftPuffs = {{{10.8, 23.6}, 4.2}};
  const Shape left = Union({Disc(leftPuffs[0].Centre, leftPuffs[0].Radius), Box(6.6, 23.6, 19, 29, 3.4)});
  DrawCloud(c, left, leftPuffs, {0, 19}, {0, 29}, shades, outline, outline, 0.85, 0.5);
  const std::vector<Puff> rightPuffs = {{{20.6, 20.6}, 6.4}};
  const Shape right = Union({Disc(rightPuffs[0].Centre, rightPuffs[0].Radius), Box(14, 22, 29.5, 29, 3.5)});
  DrawCloud(c, right, rightPuffs, {0, 14}, {0, 29}, shades, outline, outline, 0.85, 0.5);
}

void DrawRainLikely(Canvas& c) {
  const std::vector<Puff> puffs = {{{15, 6.5}, 5.5}, {{7.2, 8}, 3.6}};
  const Shape cloud =
      Union({Disc(puffs[0].Centre, puffs[0].Radius), Disc(puffs[1].Centre, puffs[1].Radius), Box(1, 6.5, 23, 12, 3)});
  DrawCloud(c, cloud, puffs, {6, 2}, {20, 12}, {{0, Colour(197, 216, 250)}, {1, Colour(142, 163, 198)}},
            Colour(118, 132, 178), Colour(118, 132, 178), 0.7, 0.35);

  // Columns of the drops and the rows they span: thin at the top, round below.
  const struct {
    double Column, Top, Bottom;
  } drops[] = {{4, 13, 18}, {8, 14, 19.5}, {11, 15, 21}, {14, 14, 19.5}, {18, 13, 18.5}};
  for (const auto& d : drops) {
    const double x = d.Column, low = d.Bottom - 1;
    const Shape drop =
        Union({Polygon({{x - 0.45, d.Top}, {x + 0.45, d.Top}, {x + 1, low}, {x - 1, low}}), Disc({x, low}, 1.0)});
    const Paint shade = Linear({x - 0.9, 0}, {x + 0.1, 0}, {{0, Colour(90, 80, 135)}, {1, Colour(200, 190, 240)}});
    Fill(c, drop, [=](Vec p) {
      Rgba k = shade(p);
      k.a = 0.65 + 0.35 * Clamp01((p.y - d.Top) / 2);
      return k;
    });
  }
}

// --- The program's icon ------------------------------------------------------------

void DrawProgram(Canvas& c) {
  const Vec sun{19.5, 12};
  Canvas rays = BlankLike(c);
  Fill(rays, Disc(sun, 11.5), Radial(sun, 11.5, {{0.75, Colour(255, 162, 0, 0.35)}, {1, Colour(255, 162, 0, 0)}}));
  Fill(rays, Rays(sun, 12, 9, 12.7, 1.0, -Pi / 2 + Pi / 12), Solid(Colour(255, 162, 0, 0.9)));
  Blur(rays, 0.25);
  FadeAtBorder(rays, 32, 0.8);
  DrawOver(c, rays);
  Fill(c, Disc(sun, 9.8),
       Radial({17.6, 9.8}, 11.5, {{0, Colour(255, 224, 50)}, {0.5, Colour(255, 206, 0)}, {1, Colour(255, 192, 0)}}),
       0.7);

  const std::vector<Puff> puffs = {{{17.5, 24.5}, 6.5}, {{9, 25.6}, 4.8}, {{26, 25.2}, 4.2}};
  const Shape cloud = Union({Disc(puffs[0].Centre, puffs[0].Radius), Disc(puffs[1].Centre, puffs[1].Radius),
                             Disc(puffs[2].Centre, puffs[2].Radius), Box(1, 23, 23.5, 31, 3.5)});
  DrawCloud(c, cloud, puffs, {0, 18}, {0, 31},
            {{0, Colour(231, 240, 245)}, {0.4, Colour(199, 214, 219)}, {1, Colour(168, 189, 192)}},
            Colour(206, 218, 224), Colour(128, 150, 158), 0.8, 0.7);
}

// --- Output ---------------------------------------------------------------------

struct Picture {
  const char* File;
  int Size;
  void (*Draw)(Canvas&);
  IcoHeaderFields Fields;
};

// In slot order, then the program's icon.
const Picture Pictures[] = {
    {"disconnected.ico", 24, DrawDisconnected, {2304, 2835}},
    {"connected.ico", 24, DrawConnected, {2304, 2835}},
    {"clear.ico", 24, DrawClear, {2304, 2835}},
    {"partly_cloudy.ico", 24, DrawPartlyCloudy, {2304, 2835}},
    {"cloudy.ico", 32, DrawCloudy, {0, 0}},
    {"rain_likely.ico", 24, DrawRainLikely, {2304, 2835}},
    {"program.ico", 32, DrawProgram, {4096, 0}},
};

// The larger sets, each in a folder of resources/ of its own with the same
// file names: 36 x 36 (48 x 48 for the clouds and the program's icon) and
// 48 x 48 (64 x 64).
struct ScaledSet {
  const char* Folder;
  double Scale;
};
const ScaledSet ScaledSets[] = {{"scale-1.5", 1.5}, {"scale-2", 2.0}};

std::vector<std::uint8_t> PaintPicture(const Picture& picture, double scale) {
  Canvas c = MakeCanvas(picture.Size, scale);
  picture.Draw(c);
  return ToRgba8(c);
}

// All pictures side by side on the Windows button face, 8 times enlarged,
// and each at its real size underneath.
std::vector<std::uint8_t> ContactSheet(const std::vector<std::vector<std::uint8_t>>& pictures, int& width,
                                       int& height) {
  const int zoom = 8, cell = 32 * zoom, gap = 16;
  const int count = static_cast<int>(pictures.size());
  width = gap + count * (cell + gap);
  height = gap + cell + gap + 32 + gap;
  std::vector<std::uint8_t> sheet(static_cast<std::size_t>(width) * height * 3, 240);
  const auto put = [&](int x, int y, const std::uint8_t* p) {
    std::uint8_t* q = &sheet[(static_cast<std::size_t>(y) * width + x) * 3];
    for (int k = 0; k < 3; ++k) q[k] = static_cast<std::uint8_t>((p[k] * p[3] + 240 * (255 - p[3]) + 127) / 255);
  };
  for (int i = 0; i < count; ++i) {
    const int size = Pictures[i].Size;
    const int left = gap + i * (cell + gap);
    const int big = left + (cell - size * zoom) / 2, bigTop = gap + (cell - size * zoom) / 2;
    const int small = left + (cell - size) / 2, smallTop = gap + cell + gap + (32 - size) / 2;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const std::uint8_t* p = &pictures[static_cast<std::size_t>(i)][(static_cast<std::size_t>(y) * size + x) * 4];
        for (int dy = 0; dy < zoom; ++dy) {
          for (int dx = 0; dx < zoom; ++dx) put(big + x * zoom + dx, bigTop + y * zoom + dy, p);
        }
        put(small + x, smallTop + y, p);
      }
    }
  }
  return sheet;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: icon_painter <resources folder> <docs folder>\n");
    return 2;
  }
  const std::string resources = argv[1], docs = argv[2];
  int ok = 1;
  std::vector<std::vector<std::uint8_t>> painted;
  for (const Picture& picture : Pictures) {
    painted.push_back(PaintPicture(picture, 1.0));
    ok &= WriteFile(resources + "/" + picture.File, MakeIco(painted.back(), picture.Size, picture.Fields));
  }
  // Scaled windows on Linux take paintings made at their size, never an
  // enlarged bitmap; the painter has no resolution of its own.
  for (const ScaledSet& set : ScaledSets) {
    const std::string folder = resources + "/" + set.Folder;
    if (!MakeFolder(folder)) ok = 0;
    for (const Picture& picture : Pictures) {
      const int side = static_cast<int>(picture.Size * set.Scale);
      const IcoHeaderFields fields{static_cast<std::uint32_t>(side * side * 4), 0};
      ok &= WriteFile(folder + "/" + picture.File, MakeIco(PaintPicture(picture, set.Scale), side, fields));
    }
  }
  // The desktop wants a larger picture than the 32 x 32 icon.
  const int desktopScale = 4;
  const Picture& program = Pictures[6];
  ok &= WriteFile(
      resources + "/usb-barometer.png",
      MakePng(PaintPicture(program, desktopScale), program.Size * desktopScale, program.Size * desktopScale, 4));
  int width = 0, height = 0;
  const std::vector<std::uint8_t> sheet = ContactSheet(painted, width, height);
  ok &= WriteFile(docs + "/icons.png", MakePng(sheet, width, height, 3));
  if (!ok) {
    std::fprintf(stderr, "icon_painter: could not write every file\n");
    return 1;
  }
  return 0;
}
