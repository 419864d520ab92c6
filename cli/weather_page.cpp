#include "cli/weather_page.h"

#include <cstdint>
#include <iterator>
#include <span>

#include "cli/output.h"
#include "cli/page_barograph.h"
#include "cli/plot.h"
#include "cli/reading.h"
#include "system/system.h"
#include "monitor/icon_slot.h"
#include "monitor/texts.h"
#include "resources/weather_page.h"

namespace {

std::string_view Text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The window's words in the page, in place of their marks.
struct PageWord {
  const char* Mark;
  const UiChar* Text;
};
constexpr PageWord PageWords[] = {
    {"{{title}}", WindowTitleText},
    {"{{pressure}}", PressureCaptionText},
    {"{{mmhg}}", MmHgUnitText},
    {"{{hpa}}", HpaUnitText},
    {"{{altitude}}", AltitudeCaptionText},
    {"{{metres}}", MetresUnitText},
    {"{{temperature}}", TemperatureCaptionText},
    {"{{celsius}}", CelsiusUnitText},
    {"{{connected}}", StatusTipText(StatusTip::Connected)},
    {"{{disconnected}}", StatusTipText(StatusTip::Disconnected)},
    {"{{clear}}", StatusTipText(StatusTip::Clear)},
    {"{{partly_cloudy}}", StatusTipText(StatusTip::PartlyCloudy)},
    {"{{cloudy}}", StatusTipText(StatusTip::Cloudy)},
    {"{{rain_likely}}", StatusTipText(StatusTip::RainLikely)},
    {"{{sea_level_suffix}}", SeaLevelTooltipSuffixText},
    {"{{no_history}}", ThreeHourUnknownText},
};

void ReplaceAll(std::string& text, std::string_view mark, const std::string& by) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size())) {
    text.replace(at, mark.size(), by);
  }
}

// The page with the window's words, made once.
const std::string& PageWithWords() {
  static const std::string page = [] {
    std::string text(Text(PageHtmlBytes));
    for (const PageWord& w : PageWords) ReplaceAll(text, w.Mark, Utf8FromUi(w.Text));
    return text;
  }();
  return page;
}

EndpointAnswer Answer(const char* status, const char* type, std::string body, std::string extra = {}) {
  return {status, std::string("Content-Type: ") + type + "\r\n" + PageSecurityHeaders + extra, std::move(body)};
}

EndpointAnswer NotFound() { return Answer("404 Not Found", "text/plain; charset=utf-8", "not found\n"); }

// The pictures by name, in slot order.
struct PageIcon {
  const char* Name;
  std::span<const std::uint8_t> Bytes;
};
const PageIcon PageIcons[] = {
    {"disconnected", PageIconBytes0},  {"connected", PageIconBytes1}, {"clear", PageIconBytes2},
    {"partly_cloudy", PageIconBytes3}, {"cloudy", PageIconBytes4},    {"rain_likely", PageIconBytes5},
};
static_assert(std::size(PageIcons) == IconSlotCount);

}  // namespace

bool QueryValue(std::string_view query, std::string_view name, std::string_view& value) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name) {
      value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
      return true;
    }
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return false;
}

EndpointAnswer PageHtmlAnswer(std::string_view, const MetricsState& state) {
  std::string page = PageWithWords();
  ReplaceAll(page, "{{interval_ms}}", std::to_string(state.IntervalMs));
  ReplaceAll(page, "{{log}}", state.Logging ? "1" : "0");
  return Answer("200 OK", "text/html; charset=utf-8", std::move(page));
}

EndpointAnswer PageStyleAnswer(std::string_view, const MetricsState&) {
  return Answer("200 OK", "text/css; charset=utf-8", std::string(Text(PageCssBytes)));
}

EndpointAnswer PageScriptAnswer(std::string_view, const MetricsState&) {
  return Answer("200 OK", "text/javascript; charset=utf-8", std::string(Text(PageScriptBytes)));
}

EndpointAnswer ReadingJsonAnswer(std::string_view, const MetricsState& state) {
  if (!state.ReadingJson.empty()) return Answer("200 OK", "application/json", state.ReadingJson + '\n');
  return Answer("503 Service Unavailable", "application/json", "{\"event\":" + JsonString(state.Problem) + "}\n");
}

EndpointAnswer BarographAnswer(std::string_view query, const MetricsState&) {
  double hours = 72;
  std::string_view given;
  if (QueryValue(query, "hours", given) && !ParsePlotHours(std::string(given).c_str(), hours)) {
    return Answer("400 Bad Request", "text/plain; charset=utf-8",
                  "hours takes a number above 0 and up to " + std::to_string(static_cast<int>(PlotMostHours)) + '\n');
  }
  const std::shared_ptr<const std::string> svg = PageBarograph(hours);
  if (!svg) {
    return Answer("503 Service Unavailable", "text/plain; charset=utf-8", "the barograph is being drawn\n",
                  "Retry-After: 1\r\n");
  }
  return Answer("200 OK", "image/svg+xml; charset=utf-8", *svg);
}

EndpointAnswer WeatherIconAnswer(std::string_view query, const MetricsState&) {
  std::string_view name;
  if (!QueryValue(query, "name", name)) return NotFound();
  for (const PageIcon& icon : PageIcons) {
    if (name == icon.Name) return Answer("200 OK", "image/x-icon", std::string(Text(icon.Bytes)));
  }
  return NotFound();
}

EndpointAnswer FaviconAnswer(std::string_view, const MetricsState&) {
  return Answer("200 OK", "image/x-icon", std::string(Text(PageIconBytes6)));
}
