#include "cli/output.h"

#include <charconv>
#include <chrono>
#include <cstdio>

#include "monitor/texts.h"

std::string IsoUtcTime(std::int64_t unixSeconds) {
  using namespace std::chrono;
  const sys_seconds t{seconds{unixSeconds}};
  const sys_days day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{t - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::int64_t UnixSecondsNow() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

// A change in hPa with one decimal point, whatever the locale; a change that
// rounds to nothing has no sign.
std::string ChangeHpa(double change) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, change, std::chars_format::fixed, 1).ptr;
  std::string s(text, end);
  return s == "-0.0" ? "0.0" : s;
}

// The same with its sign, for people: "+1.2".
std::string SignedHpa(double change) {
  const std::string s = ChangeHpa(change);
  return s[0] == '-' || s == "0.0" ? s : "+" + s;
}

// "3 h: +1.2 hPa, rising", or that the log does not reach back so far.
std::string ThreeHourWords(const LogTendency& t) {
  if (!t.Known) return "3 h: not enough history in the log";
  return "3 h: " + SignedHpa(t.ChangeHpa) + " hPa, " + t.Character;
}

}  // namespace

std::string ReadingRows(const Reading& r, const LogTendency* threeHours) {
  const std::string pressure = Utf8FromUi(PressureCaptionText);
  std::string rows;
  rows += pressure + ' ' + r.PressureMmHg + ' ' + Utf8FromUi(MmHgUnitText) + '\n';
  rows += pressure + ' ' + r.PressureHpa + ' ' + Utf8FromUi(HpaUnitText) + '\n';
  rows += Utf8FromUi(AltitudeCaptionText) + ' ' + r.Altitude + ' ' + Utf8FromUi(MetresUnitText) + '\n';
  rows += Utf8FromUi(TemperatureCaptionText) + ' ' + r.Temperature + ' ' + Utf8FromUi(CelsiusUnitText) + '\n';
  rows += TendencyText(r.TendencySlot) + '\n';
  if (threeHours) rows += ThreeHourWords(*threeHours) + '\n';
  return rows;
}

std::string ReadingLine(const Reading& r, std::int64_t unixSeconds, const LogTendency* threeHours) {
  std::string line = IsoUtcTime(unixSeconds) + ' ' + r.PressureMmHg + ' ' + Utf8FromUi(MmHgUnitText) + ", " +
                     r.PressureHpa + ' ' + Utf8FromUi(HpaUnitText) + ", " + r.Altitude + ' ' +
                     Utf8FromUi(MetresUnitText) + ", " + r.Temperature + ' ' + Utf8FromUi(CelsiusUnitText) + ", " +
                     TendencyText(r.TendencySlot);
  if (threeHours) line += ", " + ThreeHourWords(*threeHours);
  return line;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string JsonNumber(const std::string& valueText) {
  // The value texts are digits with one decimal and maybe a minus; the
  // special texts ("NaN", "+Infinity", "-Infinity") have no JSON number.
  if (valueText.empty()) return "null";
  for (std::size_t i = 0; i < valueText.size(); ++i) {
    const char c = valueText[i];
    if (!((c >= '0' && c <= '9') || c == '.' || (c == '-' && i == 0))) return "null";
  }
  return valueText;
}

std::string ReadingJson(const Reading& r, std::int64_t unixSeconds, const LogTendency* threeHours) {
  std::string trend;
  if (threeHours) {
    trend = threeHours->Known ? ",\"tendency_3h_hpa\":" + ChangeHpa(threeHours->ChangeHpa) +
                                    ",\"tendency_3h\":" + JsonString(threeHours->Character)
                              : ",\"tendency_3h_hpa\":null,\"tendency_3h\":null";
  }
  return "{\"time\":" + JsonString(IsoUtcTime(unixSeconds)) + ",\"pressure_pa\":" + std::to_string(r.PressurePascals) +
         ",\"pressure_mmhg\":" + JsonNumber(r.PressureMmHg) + ",\"pressure_hpa\":" + JsonNumber(r.PressureHpa) +
         ",\"altitude_m\":" + JsonNumber(r.Altitude) + ",\"temperature_c\":" + JsonNumber(r.Temperature) +
         ",\"tendency\":" + JsonString(TendencyName(r.TendencySlot)) + ",\"device_path\":" +
         JsonString(r.DevicePath) + trend + "}";
}

std::string EventText(std::string_view event) {
  for (const WatchEvent& e : WatchEvents) {
    if (event == e.Name) return e.Text;
  }
  return std::string(event);
}

std::string EventJson(std::string_view event, std::int64_t unixSeconds, std::string_view fields) {
  return "{\"time\":" + JsonString(IsoUtcTime(unixSeconds)) + ",\"event\":" + JsonString(event) +
         std::string(fields) + "}";
}
