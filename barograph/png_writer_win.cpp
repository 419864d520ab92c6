// The picture painted with GDI into a memory bitmap and encoded by WIC:
// both are in every Windows, and neither needs a display.
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "barograph/png_writer.h"

namespace {

// Closest on Windows to the Linux picture's DejaVu Sans, which grew from
// the same wide, open design; Tahoma where Verdana is missing (Wine).
const wchar_t* const FontFaces[] = {L"Verdana", L"Tahoma"};

int CALLBACK FontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

const wchar_t* TextFace(HDC dc) {
  for (const wchar_t* face : FontFaces) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
    bool found = false;
    EnumFontFamiliesExW(dc, &wanted, FontFound, reinterpret_cast<LPARAM>(&found), 0);
    if (found) return face;
  }
  return FontFaces[0];
}

std::wstring Wide(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

COLORREF Colour(Rgb c) { return RGB(c.R, c.G, c.B); }

// A stroke of width w centred on x covers [x - w/2, x + w/2]: for a
// one-pixel line on a whole number, cairo shades the pixel on either side;
// GDI fills the one that starts at the centre, keeping the line in place.
int Pixel(double at) { return static_cast<int>(std::floor(at)); }

HPEN StrokePen(const Shape& s) {
  LOGBRUSH brush{BS_SOLID, Colour(s.Colour), 0};
  static const DWORD dash[] = {6, 4};
  const DWORD width = static_cast<DWORD>(std::max(1L, std::lround(s.Width)));
  const DWORD style = PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER;
  if (s.Dashed) return ExtCreatePen(style | PS_USERSTYLE, width, &brush, 2, dash);
  return ExtCreatePen(style | PS_SOLID, width, &brush, 0, nullptr);
}

// The bitmap that GDI paints in, for the smoothed lines to blend into.
struct Canvas {
  unsigned char* Bits;  // blue, green, red, alpha; top row first
  int Width, Height;
};

// Cairo smooths the edges of the pressure and temperature lines; GDI does
// not. Such a line is drawn this many times larger into a mask of its own,
// and each pixel takes the line's colour as far as the mask covers it.
constexpr int Fine = 4;

void PaintSmooth(HDC dc, const Canvas& canvas, const Shape& s) {
  double left = s.Points[0].X, right = left, top = s.Points[0].Y, bottom = top;
  for (const Point& p : s.Points) {
    left = std::min(left, p.X), right = std::max(right, p.X);
    top = std::min(top, p.Y), bottom = std::max(bottom, p.Y);
  }
  const int x0 = std::max(0, static_cast<int>(std::floor(left - s.Width)));
  const int y0 = std::max(0, static_cast<int>(std::floor(top - s.Width)));
  const int x1 = std::min(canvas.Width, static_cast<int>(std::ceil(right + s.Width)) + 1);
  const int y1 = std::min(canvas.Height, static_cast<int>(std::ceil(bottom + s.Width)) + 1);
  if (x1 <= x0 || y1 <= y0) return;
  const int w = (x1 - x0) * Fine, h = (y1 - y0) * Fine;
  BITMAPINFO info{};
  info.bmiHeader = {sizeof info.bmiHeader, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC mask = CreateCompatibleDC(dc);
  void* bits = nullptr;
  HBITMAP bitmap = mask ? CreateDIBSection(mask, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (bitmap && bits) {
    HGDIOBJ oldBitmap = SelectObject(mask, bitmap);
    // The centre of fine pixel i lies at (i + 0.5) / Fine.
    std::vector<POINT> points;
    for (const Point& p : s.Points)
      points.push_back({static_cast<int>(std::lround((p.X - x0) * Fine - 0.5)),
                        static_cast<int>(std::lround((p.Y - y0) * Fine - 0.5))});
    LOGBRUSH white{BS_SOLID, RGB(255, 255, 255), 0};
    const DWORD width = static_cast<DWORD>(std::max(1L, std::lround(s.Width * Fine)));
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, width, &white, 0, nullptr);
    HGDIOBJ oldPen = SelectObject(mask, pen);
    // A dot is a zero-length stroke, which GDI leaves out: a filled circle.
    if (points.size() == 2 && points[0].x == points[1].x && points[0].y == points[1].y) {
      // Filled alone: the pen's own width round it would double the dot.
      SelectObject(mask, GetStockObject(NULL_PEN));
      HGDIOBJ oldBrush = SelectObject(mask, GetStockObject(WHITE_BRUSH));
      const int r = static_cast<int>(width / 2);
      Ellipse(mask, points[0].x - r, points[0].y - r, points[0].x + r + 1, points[0].y + r + 1);
      SelectObject(mask, oldBrush);
    } else {
      Polyline(mask, points.data(), static_cast<int>(points.size()));
    }
    GdiFlush();
    const auto* m = static_cast<const unsigned char*>(bits);
    const int colour[3] = {s.Colour.B, s.Colour.G, s.Colour.R};
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        int covered = 0;
        for (int fy = 0; fy < Fine; ++fy) {
          const unsigned char* row = m + (static_cast<std::size_t>((y - y0) * Fine + fy) * w + (x - x0) * Fine) * 4;
          for (int fx = 0; fx < Fine; ++fx) covered += row[fx * 4 + 1];
        }
        if (covered == 0) continue;
        unsigned char* out = canvas.Bits + (static_cast<std::size_t>(y) * canvas.Width + x) * 4;
        const int whole = Fine * Fine * 255;
        for (int c = 0; c < 3; ++c)
          out[c] = static_cast<unsigned char>((out[c] * (whole - covered) + colour[c] * covered + whole / 2) / whole);
      }
    }
    SelectObject(mask, oldPen);
    DeleteObject(pen);
    SelectObject(mask, oldBitmap);
  }
  if (bitmap) DeleteObject(bitmap);
  if (mask) DeleteDC(mask);
}

void Paint(HDC dc, const Canvas& canvas, const Shape& s, const wchar_t* face) {
  switch (s.Type) {
    case ShapeRect: {
      const int x0 = Pixel(s.Points[0].X), y0 = Pixel(s.Points[0].Y);
      const int x1 = Pixel(s.Points[1].X), y1 = Pixel(s.Points[1].Y);
      if (s.Width <= 0) {
        HBRUSH brush = CreateSolidBrush(Colour(s.Colour));
        const RECT area{x0, y0, x1, y1};
        FillRect(dc, &area, brush);
        DeleteObject(brush);
        break;
      }
      HPEN pen = StrokePen(s);
      HGDIOBJ old = SelectObject(dc, pen);
      const POINT corners[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
      Polyline(dc, corners, 5);
      SelectObject(dc, old);
      DeleteObject(pen);
      break;
    }
    case ShapePolyline:
      GdiFlush();
      PaintSmooth(dc, canvas, s);
      break;
    case ShapeLine: {
      std::vector<POINT> points;
      for (const Point& p : s.Points) points.push_back({Pixel(p.X), Pixel(p.Y)});
      HPEN pen = StrokePen(s);
      HGDIOBJ old = SelectObject(dc, pen);
      Polyline(dc, points.data(), static_cast<int>(points.size()));
      SelectObject(dc, old);
      DeleteObject(pen);
      break;
    }
    case ShapeText: {
      // A negative height is the em size, as cairo's font size is.
      HFONT font = CreateFontW(-static_cast<int>(std::lround(s.FontSize)), 0, 0, 0, s.Bold ? FW_BOLD : FW_NORMAL, 0, 0,
                               0, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                               DEFAULT_PITCH | FF_SWISS, face);
      HGDIOBJ old = SelectObject(dc, font);
      const UINT align = s.Anchor == AnchorMiddle ? TA_CENTER : s.Anchor == AnchorEnd ? TA_RIGHT : TA_LEFT;
      SetTextAlign(dc, align | TA_BASELINE);
      SetTextColor(dc, Colour(s.Colour));
      const std::wstring text = Wide(s.Text);
      TextOutW(dc, static_cast<int>(std::lround(s.Points[0].X)), static_cast<int>(std::lround(s.Points[0].Y)),
               text.c_str(), static_cast<int>(text.size()));
      SelectObject(dc, old);
      DeleteObject(font);
      break;
    }
  }
}

// The picture's pixels, top row first, as blue, green, red and alpha; empty
// when GDI could not make the bitmap.
std::vector<unsigned char> PaintPixels(const Picture& picture, int width, int height) {
  std::vector<unsigned char> pixels;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return pixels;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetBkMode(dc, TRANSPARENT);
    const wchar_t* face = TextFace(dc);
    const Canvas canvas{static_cast<unsigned char*>(bits), width, height};
    for (const Shape& s : picture.Shapes) Paint(dc, canvas, s, face);
    GdiFlush();
    const auto* p = static_cast<const unsigned char*>(bits);
    pixels.assign(p, p + static_cast<std::size_t>(width) * height * 4);
    // GDI leaves the alpha byte as it likes; the picture is opaque.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    SelectObject(dc, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(dc);
  return pixels;
}

template <typename T>
struct Com {
  T* P = nullptr;
  ~Com() {
    if (P) P->Release();
  }
};

// The PNG of the pixels in memory; empty on failure.
std::string EncodePng(const std::vector<unsigned char>& pixels, int width, int height) {
  std::string png;
  Com<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(&factory.P))))
    return png;
  Com<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream.P))) return png;
  Com<IWICBitmapEncoder> encoder;
  if (FAILED(factory.P->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder.P)) ||
      FAILED(encoder.P->Initialize(stream.P, WICBitmapEncoderNoCache)))
    return png;
  Com<IWICBitmapFrameEncode> frame;
  if (FAILED(encoder.P->CreateNewFrame(&frame.P, nullptr)) || FAILED(frame.P->Initialize(nullptr)) ||
      FAILED(frame.P->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))))
    return png;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  if (FAILED(frame.P->SetPixelFormat(&format)) || !IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) return png;
  const UINT stride = static_cast<UINT>(width) * 4;
  if (FAILED(frame.P->WritePixels(static_cast<UINT>(height), stride, static_cast<UINT>(pixels.size()),
                                  const_cast<BYTE*>(pixels.data()))) ||
      FAILED(frame.P->Commit()) || FAILED(encoder.P->Commit()))
    return png;
  HGLOBAL memory = nullptr;
  if (FAILED(GetHGlobalFromStream(stream.P, &memory))) return png;
  STATSTG stat{};
  if (FAILED(stream.P->Stat(&stat, STATFLAG_NONAME))) return png;
  const void* bytes = GlobalLock(memory);
  if (!bytes) return png;
  png.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(stat.cbSize.QuadPart));
  GlobalUnlock(memory);
  return png;
}

}  // namespace

bool PngOutputOffered() { return true; }

bool WritePicturePng(const Picture& picture, std::FILE* file) {
  const int width = static_cast<int>(picture.Width), height = static_cast<int>(picture.Height);
  const std::vector<unsigned char> pixels = PaintPixels(picture, width, height);
  if (pixels.empty()) return false;
  // COM for this call alone; a thread already in another mode is fine as it is.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const std::string png = EncodePng(pixels, width, height);
  if (SUCCEEDED(com)) CoUninitialize();
  if (png.empty()) return false;
  // Through the caller's stream, so that it may be a FIFO or standard
  // output; errno from the failed write is the caller's.
  errno = 0;
  return std::fwrite(png.data(), 1, png.size(), file) == png.size();
}
