#pragma once
// Logs written the way the reader writes them, and the SVG read back as numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace plot_test {

inline const char* const Header = "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c\n";

// 2026-12-21T00:00:00Z, from `date -u -d 2026-12-21 +%s`.
inline constexpr std::int64_t Dec21 = 1797811200;
// "Now" for the tests' logs, which lie around Dec21: rows after it are in the future.
inline constexpr std::int64_t Later = Dec21 + 30 * 86400;
inline std::int64_t TestClock() { return Later; }

inline std::string TimeText(std::int64_t t) {
  const auto tt = static_cast<std::time_t>(t);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &tt);
#else
  gmtime_r(&tt, &tm);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// A log of one row a minute over the four hours before `now`, the pressure
// falling from 99120 to 99000 Pa over the last three (1.2 hPa, as
// meteorologists write it).
inline std::string FallingLogText(std::int64_t now) {
  std::string log = Header;
  for (std::int64_t t = now - 4 * 3600; t < now - 30; t += 60) {
    const std::int64_t pa = 99000 + (120 * (now - t) + 5400) / 10800;
    char row[96];
    std::snprintf(row, sizeof row, ",%lld,%.1f,%.1f,195.4,-5.3\n", static_cast<long long>(pa),
                  static_cast<double>(pa) * 0.0075004, static_cast<double>(pa) / 100.0);
    log += TimeText(t) + row;
  }
  return log;
}

// One row with every field consistent, as the reader's log writer makes it.
inline std::string Row(std::int64_t t, std::int32_t pa, int temperatureTenths = 215) {
  const double altitude = (1.0 - std::pow(pa / 101325.0, 0.190294)) * 44330.0;
  char text[160];
  std::snprintf(text, sizeof text, "%s,%d,%.1f,%.1f,%.1f,%s%d.%d\n", TimeText(t).c_str(), pa, pa * 0.0075004,
                pa / 100.0, altitude, temperatureTenths < 0 ? "-" : "", std::abs(temperatureTenths) / 10,
                std::abs(temperatureTenths) % 10);
  return text;
}

// Paths in UTF-8, as the reader takes them on every platform.
inline std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string u = path.u8string();
  return std::string(u.begin(), u.end());
}

// A file under the test's own temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() / (std::string("plot_test_") + info->test_suite_name() + "_" +
                                                      info->name() + "_" + std::to_string(std::rand()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name, const std::string& content) const {
    std::ofstream(path_ / PathFromUtf8(name), std::ios::binary) << content;
    return Path(name);
  }
  std::string Path(const std::string& name) const { return Utf8FromPath(path_ / PathFromUtf8(name)); }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void SetTimeZone(const char* tz) {
#ifdef _WIN32
  _putenv_s("TZ", tz);
  _tzset();
#else
  setenv("TZ", tz, 1);
  tzset();
#endif
}

struct XY {
  double X, Y;
};

struct SvgText {
  double X, Y;
  std::string Text;
};

// The value of attribute `name` (plain string search: std::regex recurses per
// character and overflows a Windows stack on a long path).
inline std::string AttrText(const std::string& element, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const std::size_t at = element.find(key);
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size();
  return element.substr(from, element.find('"', from) - from);
}

inline double Attr(const std::string& element, const std::string& name) {
  const std::string text = AttrText(element, name);
  if (text.empty()) {
    ADD_FAILURE() << "no " << name << " in " << element;
    return NAN;
  }
  return std::stod(text);
}

inline std::vector<std::string> Elements(const std::string& svg, const std::string& tag, const std::string& role) {
  std::vector<std::string> found;
  std::istringstream lines(svg);
  const std::string start = "<" + tag + " class=\"" + role + "\"";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(start, 0) == 0) found.push_back(line);
  }
  return found;
}

// Every path of a role as its list of points.
inline std::vector<std::vector<XY>> Paths(const std::string& svg, const std::string& role) {
  std::vector<std::vector<XY>> paths;
  for (const std::string& e : Elements(svg, "path", role)) {
    const std::string path = AttrText(e, "d");
    EXPECT_FALSE(path.empty()) << e;
    std::istringstream d(path);
    std::vector<XY> points;
    for (std::string command; d >> command;) {
      EXPECT_TRUE(command[0] == 'M' || command[0] == 'L') << command;
      XY p{std::stod(command.substr(1)), 0};
      d >> p.Y;
      points.push_back(p);
    }
    paths.push_back(points);
  }
  return paths;
}

inline std::vector<SvgText> Texts(const std::string& svg, const std::string& role) {
  std::vector<SvgText> texts;
  for (const std::string& e : Elements(svg, "text", role)) {
    const std::size_t open = e.find('>'), close = e.rfind("</text>");
    texts.push_back({Attr(e, "x"), Attr(e, "y"), e.substr(open + 1, close - open - 1)});
  }
  return texts;
}

inline std::vector<double> LineXs(const std::string& svg, const std::string& role) {
  std::vector<double> xs;
  for (const std::string& e : Elements(svg, "line", role)) xs.push_back(Attr(e, "x1"));
  return xs;
}

inline std::vector<double> LineYs(const std::string& svg, const std::string& role) {
  std::vector<double> ys;
  for (const std::string& e : Elements(svg, "line", role)) ys.push_back(Attr(e, "y1"));
  return ys;
}

// Reads values off the picture's own axis: a straight line through two ticks.
struct Axis {
  double Pixel0, Value0, Pixel1, Value1;
  double At(double pixel) const { return Value0 + (pixel - Pixel0) * (Value1 - Value0) / (Pixel1 - Pixel0); }
};

// The hPa axis from its tick labels and gridlines.
inline Axis HpaAxis(const std::string& svg) {
  const std::vector<SvgText> ticks = Texts(svg, "hpa-tick");
  const std::vector<double> ys = LineYs(svg, "hpa-grid");
  EXPECT_GE(ticks.size(), 2u);
  EXPECT_EQ(ticks.size(), ys.size());
  if (ticks.size() < 2 || ticks.size() != ys.size()) return Axis{0, 0, 1, 1};
  return Axis{ys.front(), std::stod(ticks.front().Text), ys.back(), std::stod(ticks.back().Text)};
}

// The time axis from the hour labels ("HH:MM", local time, left to right);
// the first lies on the day that starts at `midnight`.
inline Axis TimeAxis(const std::string& svg, std::int64_t midnight) {
  const std::vector<SvgText> labels = Texts(svg, "hour-label");
  EXPECT_GE(labels.size(), 2u);
  if (labels.size() < 2) return Axis{0, 0, 1, 1};
  double day = static_cast<double>(midnight), previous = -1, first = 0, last = 0;
  for (const SvgText& t : labels) {
    const double sinceMidnight = std::stoi(t.Text.substr(0, 2)) * 3600.0 + std::stoi(t.Text.substr(3, 2)) * 60.0;
    if (sinceMidnight <= previous) day += 86400;
    previous = sinceMidnight;
    (&t == &labels.front() ? first : last) = day + sinceMidnight;
  }
  return Axis{labels.front().X, first, labels.back().X, last};
}

}  // namespace plot_test
