#include "cli/output.h"

#include <cmath>
#include <cstdio>

#include "system/system.h"
#include "monitor/texts.h"
#include "monitor/utf8.h"

namespace {

// "3 h: -2.4 hPa, falling (7)", or that the log does not reach back so far.
std::string ThreeHourWords(const ThreeHourTendency& t) {
  return t.Known ? "3 h: " + TendencyChangeText(t) : "3 h: not enough history in the log";
}

// The station's elevation as given: 150, or 150.5, without a ".0".
std::string ElevationText(double metres) {
  std::string text = ValueText(metres);
  if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

}  // namespace

std::string ReadingRows(const Reading& r, const ThreeHourTendency* threeHours) {
  const std::string pressure = Utf8FromUi(PressureCaptionText);
  std::string rows;
  rows += pressure + ' ' + ValueText(r.PressureMmHg) + ' ' + Utf8FromUi(MmHgUnitText) + '\n';
  rows += pressure + ' ' + ValueText(r.PressureHpa) + ' ' + Utf8FromUi(HpaUnitText) + '\n';
  rows += Utf8FromUi(AltitudeCaptionText) + ' ' + ValueText(r.AltitudeMetres) + ' ' + Utf8FromUi(MetresUnitText) + '\n';
  rows += Utf8FromUi(TemperatureCaptionText) + ' ' + ValueText(r.TemperatureCelsius) + ' ' +
          Utf8FromUi(CelsiusUnitText) + '\n';
  if (r.SeaLevel) {
    rows += "Sea level (" + ElevationText(r.ElevationMetres) + " m): " + ValueText(r.SeaLevelMmHg) + ' ' +
            Utf8FromUi(MmHgUnitText) + ", " + ValueText(r.SeaLevelHpa) + ' ' + Utf8FromUi(HpaUnitText) + '\n';
  }
  rows += TendencyText(r.TendencySlot) + '\n';
  if (threeHours) rows += ThreeHourWords(*threeHours) + '\n';
  return rows;
}

std::string ReadingLine(const Reading& r, std::int64_t unixSeconds, const ThreeHourTendency* threeHours) {
  std::string line = IsoUtcTime(unixSeconds) + ' ' + ValueText(r.PressureMmHg) + ' ' + Utf8FromUi(MmHgUnitText) + ", " +
                     ValueText(r.PressureHpa) + ' ' + Utf8FromUi(HpaUnitText) + ", " + ValueText(r.AltitudeMetres) +
                     ' ' + Utf8FromUi(MetresUnitText) + ", " + ValueText(r.TemperatureCelsius) + ' ' +
                     Utf8FromUi(CelsiusUnitText) + ", ";
  if (r.SeaLevel) line += "sea level " + ValueText(r.SeaLevelHpa) + ' ' + Utf8FromUi(HpaUnitText) + ", ";
  line += TendencyText(r.TendencySlot);
  if (threeHours) line += ", " + ThreeHourWords(*threeHours);
  return line;
}

namespace {

void AppendEscape(std::string& out, unsigned unit) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", unit);
  out += escape;
}

}  // namespace

// Plain ASCII, whatever the text: anything else as \u escapes (UTF-16
// surrogate pairs beyond U+FFFF), so the JSON reads the same in every code page.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
      ++i;
    } else if (u < 0x20) {
      AppendEscape(out, u);
      ++i;
    } else if (u < 0x80) {
      out += c;
      ++i;
    } else {
      // U+FFFD for each byte that is not part of a whole, shortest sequence.
      std::uint32_t point = 0;
      const std::size_t n = Utf8Sequence(text.substr(i), &point);
      if (n == 0) point = 0xFFFD;
      i += n ? n : 1;
      if (point > 0xFFFF) {
        AppendEscape(out, 0xD800 + ((point - 0x10000) >> 10));
        AppendEscape(out, 0xDC00 + ((point - 0x10000) & 0x3FF));
      } else {
        AppendEscape(out, point);
      }
    }
  }
  return out + '"';
}

std::string JsonNumber(double value) { return std::isfinite(value) ? ValueText(value) : "null"; }

std::string ReadingJson(const Reading& r, std::int64_t unixSeconds, const ThreeHourTendency* threeHours,
                        std::string_view fields) {
  std::string seaLevel;
  if (r.SeaLevel) {
    seaLevel = ",\"pressure_sea_level_mmhg\":" + JsonNumber(r.SeaLevelMmHg) +
               ",\"pressure_sea_level_hpa\":" + JsonNumber(r.SeaLevelHpa);
  }
  std::string trend;
  if (threeHours && threeHours->Known) {
    trend = ",\"tendency_3h_hpa\":" + TendencyAmountText(*threeHours, false) + ",\"tendency_3h_code\":" +
            (threeHours->Code >= 0 ? std::to_string(threeHours->Code) : std::string("null")) +
            ",\"tendency_3h\":" + JsonString(TendencyWordKey(threeHours->Word));
  } else if (threeHours) {
    trend = ",\"tendency_3h_hpa\":null,\"tendency_3h_code\":null,\"tendency_3h\":null";
  }
  return "{\"time\":" + JsonString(IsoUtcTime(unixSeconds)) + ",\"pressure_pa\":" + std::to_string(r.PressurePascals) +
         ",\"pressure_mmhg\":" + JsonNumber(r.PressureMmHg) + ",\"pressure_hpa\":" + JsonNumber(r.PressureHpa) +
         seaLevel + ",\"altitude_m\":" + JsonNumber(r.AltitudeMetres) +
         ",\"temperature_c\":" + JsonNumber(r.TemperatureCelsius) +
         ",\"tendency\":" + JsonString(TendencyName(r.TendencySlot)) + ",\"device_path\":" + JsonString(r.DevicePath) +
         trend + std::string(fields) + "}";
}

std::string LogSkippedJson(const LogScanCounts& c) {
  const std::int64_t cut = c.PartialLastLine ? 1 : 0, rows = c.Garbage + c.OutOfOrder + c.Future + cut;
  if (rows == 0) return "";
  return ",\"log_skipped\":{\"rows\":" + std::to_string(rows) + ",\"not_log_rows\":" + std::to_string(c.Garbage) +
         ",\"first_line\":" + (c.FirstGarbageLine > 0 ? std::to_string(c.FirstGarbageLine) : std::string("null")) +
         ",\"out_of_order\":" + std::to_string(c.OutOfOrder) + ",\"future\":" + std::to_string(c.Future) +
         ",\"cut_short\":" + std::to_string(cut) + "}";
}

std::string EventText(std::string_view event) {
  for (const WatchEvent& e : WatchEvents) {
    if (event == e.Name) return e.Text;
  }
  return std::string(event);
}

std::string EventJson(std::string_view event, std::int64_t unixSeconds, std::string_view fields) {
  return "{\"time\":" + JsonString(IsoUtcTime(unixSeconds)) + ",\"event\":" + JsonString(event) + std::string(fields) +
         "}";
}

std::string CountText(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}
