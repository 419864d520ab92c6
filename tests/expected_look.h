#pragma once
// What the user must see, written out by hand: the window tests and the
// end-to-end tests of both platforms compare with these values and never with
// the program's own tables, so a typo there shows. Texts are UTF-8.
#include <array>

namespace Expected {

static_assert(sizeof("д") == 3, "the texts below must be compiled as UTF-8");

inline constexpr char Title[] = "USB барометр";

inline constexpr char NotConnected[] = "Устройство не подключено";
inline constexpr char Connected[] = "Устройство подключено";
inline constexpr char Clear[] = "Ясно";
inline constexpr char PartlyCloudy[] = "Малооблачно";
inline constexpr char Cloudy[] = "Облачно";
inline constexpr char RainLikely[] = "Облачно, возможны осадки";

inline constexpr int ClientWidth = 224;
inline constexpr int ClientHeight = 116;

enum class Kind { Label, ValueField, ImageView };

struct Control {
  Kind Type;
  int X, Y, Width, Height;
  const char* Text;  // as created
};

// The thirteen controls; a control's number is its index.
inline constexpr std::array<Control, 13> Controls = {{
    {Kind::Label, 8, 16, 64, 16, "Давление:"},
    {Kind::ValueField, 116, 16, 44, 16, ""},
    {Kind::Label, 164, 16, 64, 16, "мм рт. ст."},
    {Kind::Label, 8, 40, 72, 16, "Давление:"},
    {Kind::ValueField, 116, 40, 44, 16, ""},
    {Kind::Label, 164, 40, 36, 16, "гПа"},
    {Kind::Label, 8, 64, 104, 16, "Высота над морем:"},
    {Kind::ValueField, 116, 64, 44, 16, ""},
    {Kind::Label, 164, 64, 48, 16, "метров"},
    {Kind::Label, 8, 88, 84, 16, "Температура:"},
    {Kind::ValueField, 116, 88, 44, 16, ""},
    {Kind::Label, 164, 88, 20, 16, "°C"},
    {Kind::ImageView, 192, 80, 24, 24, ""},
}};
static_assert(sizeof("°C") == 4, "a degree sign and a Latin C");

inline constexpr std::array<int, 4> ValueFields = {1, 4, 7, 10};

// Where a window of the given outer size lands on a screen of the given size.
struct Centring {
  int ScreenWidth, ScreenHeight, WindowWidth, WindowHeight, Left, Top;
};
inline constexpr std::array<Centring, 8> CentringCases = {{
    // The Linux window is its client area; odd sizes round down.
    {1025, 769, 224, 116, 400, 326},
    {640, 480, 224, 116, 208, 182},
    // Screens smaller than the window: the origin is clamped at 0 on that axis.
    {200, 100, 224, 116, 0, 0},
    {200, 480, 224, 116, 0, 182},
    {640, 100, 224, 116, 208, 0},
    // The Windows window under Wine's default frame, on the test desktops;
    // on a desktop lower than the window, the system cuts its height down to
    // the desktop's and the frame's.
    {1024, 768, 230, 141, 397, 313},
    {640, 480, 230, 141, 205, 169},
    {640, 100, 230, 112, 205, 0},
}};

// Reports of the barometer and what the window must show for them, worked
// out by hand from the conversion formulas.
struct Reading {
  const char* Name;
  const char* Report;                // the nine bytes in hex
  std::array<const char*, 4> Texts;  // mmHg, hPa, metres, degrees
  int Slot;                          // the weather picture
  const char* Tooltip;
};
inline constexpr Reading ClearReading = {
    "clear", "00 eb 00 58 92 01 00 00 00", {"772.5", "1030.0", "-138.5", "23.5"}, 2, Clear};
inline constexpr Reading PartlyCloudyReading = {
    "partly_cloudy", "00 eb 00 88 8a 01 00 00 00", {"757.5", "1010.0", "27.1", "23.5"}, 3, PartlyCloudy};
inline constexpr Reading CloudyReading = {
    "cloudy", "00 cb ff b8 82 01 00 00 00", {"742.5", "990.0", "195.4", "-5.3"}, 4, Cloudy};
inline constexpr Reading RainLikelyReading = {
    "rain_likely", "00 cb ff 18 73 01 00 00 00", {"712.5", "950.0", "540.4", "-5.3"}, 5, RainLikely};
// The largest pressure a report can carry: the widest texts there are.
inline constexpr Reading HighestReading = {
    "highest", "00 00 00 ff ff ff 7f 00 00", {"16106986.3", "21474836.5", "-250757.1", "0.0"}, 2, Clear};
inline constexpr std::array<const Reading*, 5> Readings = {&ClearReading, &PartlyCloudyReading, &CloudyReading,
                                                           &RainLikelyReading, &HighestReading};

}  // namespace Expected
