#pragma once
// The page of watch --serve beside /metrics: one HTML page with its style,
// script and pictures, all served by the reader itself so it works with no
// internet; the reading it shows at /reading.json and the barograph at
// /barograph.svg. Each answer is made from what is in memory, never waiting
// for the barometer, the log or a drawing.
#include <string>
#include <string_view>

#include "cli/metrics.h"

// One answer of the endpoint before its status line is written: the status
// ("200 OK"), header lines each ending in CRLF, and the body.
struct EndpointAnswer {
  std::string Status;
  std::string Headers;
  std::string Body;
};

// Every answer of the page carries these: it is never kept, never taken
// for another type, and loads nothing from anywhere but the reader.
inline constexpr char PageSecurityHeaders[] =
    "Content-Security-Policy: default-src 'self'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Cache-Control: no-store\r\n";

// Each takes the query after the path's "?" ("" without one).

// "/": the page, with the window's words and the watch's pace.
EndpointAnswer PageHtmlAnswer(std::string_view query, const MetricsState& state);
// "/page.css" and "/page.js": the page's style and script, which the
// policy allows only from the reader, not inline.
EndpointAnswer PageStyleAnswer(std::string_view query, const MetricsState& state);
EndpointAnswer PageScriptAnswer(std::string_view query, const MetricsState& state);
// "/reading.json": the last poll's reading as read --json gives it; while
// the barometer is absent or its last read failed, 503 and only
// {"event":"absent"} (or "cannot_open", "read_failed"), never an old value.
EndpointAnswer ReadingJsonAnswer(std::string_view query, const MetricsState& state);
// "/barograph.svg" with hours=N as plot --hours takes it (default 72): the
// last picture drawn, 400 for hours out of plot's range, 503 with
// Retry-After while the first picture of those hours is being drawn.
EndpointAnswer BarographAnswer(std::string_view query, const MetricsState& state);
// "/weather.ico" with name=clear, partly_cloudy, cloudy, rain_likely,
// connected or disconnected: the window's picture, painted twice as large;
// 404 for any other name.
EndpointAnswer WeatherIconAnswer(std::string_view query, const MetricsState& state);
// "/favicon.ico": the program's icon.
EndpointAnswer FaviconAnswer(std::string_view query, const MetricsState& state);

// The value of `name` in a query ("hours=6&t=1"), the first if it comes
// more than once; false when it is not there.
bool QueryValue(std::string_view query, std::string_view name, std::string_view& value);
