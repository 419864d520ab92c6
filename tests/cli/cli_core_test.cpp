// The reader's platform-free texts: readings, rows, JSON, the refusal
// explained, listen addresses and the metrics endpoint's answers, the page
// beside it and its barograph.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/doctor.h"
#include "cli/metrics.h"
#include "cli/output.h"
#include "cli/page_barograph.h"
#include "cli/plot.h"
#include "system/system.h"
#include "cli/weather_page.h"
#include "log/log_format.h"
#include "monitor/icon_slot.h"
#include "monitor/poll.h"
#include "monitor/reading.h"
#include "tests/log/log_test_support.h"
#include "tests/log/logged_reading.h"
#ifndef _WIN32
#include "cli/doctor_linux.h"
#endif

namespace {

// With a device path that JSON has to escape.
Reading SampleReading() {
  Reading r = LoggedReading();
  r.DevicePath = "C:\\dev\\\"hid\"";
  return r;
}

TEST(CliTexts, IsoUtcTimeOfKnownInstants) {
  const struct {
    std::int64_t Seconds;
    const char* Text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1798160700, "2026-12-25T01:05:00Z"},
      {4107542399, "2100-02-28T23:59:59Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(IsoUtcTime(c.Seconds), c.Text) << c.Seconds;
}

TEST(CliTexts, CsvRowAndJsonOfOneReading) {
  const Reading r = SampleReading();
  EXPECT_EQ(CsvRow(r, 1798160700), "2026-12-25T01:05:00Z,100000,750.0,1000.0,110.9,23.5\n");
  EXPECT_EQ(ReadingJson(r, 1798160700),
            "{\"time\":\"2026-12-25T01:05:00Z\",\"pressure_pa\":100000,\"pressure_mmhg\":750.0,"
            "\"pressure_hpa\":1000.0,\"altitude_m\":110.9,\"temperature_c\":23.5,\"tendency\":\"partly_cloudy\","
            "\"device_path\":\"C:\\\\dev\\\\\\\"hid\\\"\"}");
}

// The window's value fields as the poll fills them, in UTF-8 (they are ASCII).
std::string ShownFields[TemperatureField + 1];
void KeepValueText(std::int32_t field, const UiChar* text) {
  std::string& kept = ShownFields[field];
  kept.clear();
  for (; *text; ++text) kept += static_cast<char>(*text);
}
void IgnoreIcon(std::int32_t) {}
void IgnoreTooltip(StatusTip, const UiChar*) {}
// The poll keeps both by address.
const MonitorDisplay KeepFields = {KeepValueText, IgnoreIcon, IgnoreTooltip};
const DeviceAccess NoDevice = {};

// The same measurement reads alike wherever it is shown or written: the log's
// row, the reader's line and JSON, the metrics and the window's fields.
TEST(CliTexts, EachValueTextIsTheSameInEveryForm) {
  constexpr double Inf = std::numeric_limits<double>::infinity();
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    Measurement Values;
    const char* Text[5];    // pascals, mmHg, hPa, altitude, temperature
    const char* Json[4];    // mmHg, hPa, altitude, temperature
    const char* Sample[2];  // temperature, altitude in the metrics
  } cases[] = {
      {{100000, 750.04, 1000.0, 110.88, 23.5f},
       {"100000", "750.0", "1000.0", "110.9", "23.5"},
       {"750.0", "1000.0", "110.9", "23.5"},
       {"23.5", "110.9"}},
      // 987.65 is just below its decimal as a double, and goes down.
      {{98765, 740.79, 987.65, 208.2, -12.3f},
       {"98765", "740.8", "987.6", "208.2", "-12.3"},
       {"740.8", "987.6", "208.2", "-12.3"},
       {"-12.3", "208.2"}},
      // A small negative keeps its minus; a negative zero does not.
      {{-4, -0.03, -0.04, NaN, -0.04f},
       {"-4", "-0.0", "-0.0", "NaN", "-0.0"},
       {"-0.0", "-0.0", "null", "-0.0"},
       {"-0.0", "NaN"}},
      {{0, 0.0, -0.0, 44330.0, -0.0f},
       {"0", "0.0", "0.0", "44330.0", "0.0"},
       {"0.0", "0.0", "44330.0", "0.0"},
       {"0.0", "44330.0"}},
      {{2147483647, 1e20, -1e22, Inf, -3276.8f},
       {"2147483647", "100000000000000000000.0", "-10000000000000000000000.0", "+Infinity", "-3276.8"},
       {"100000000000000000000.0", "-10000000000000000000000.0", "null", "-3276.8"},
       {"-3276.8", "+Inf"}},
      {{-2147483647 - 1, -Inf, NaN, -Inf, 1e30f},
       {"-2147483648", "-Infinity", "NaN", "-Infinity", "1000000015047466219876688855040.0"},
       {"null", "null", "null", "1000000015047466219876688855040.0"},
       {"1000000015047466219876688855040.0", "-Inf"}},
  };
  StartMonitor(NoDevice, KeepFields);
  ShowSeaLevelPressure(std::nullopt);
  SetPressureOffset(0);
  for (const auto& c : cases) {
    const std::string name = std::string(c.Text[1]) + " " + c.Text[2] + " " + c.Text[3] + " " + c.Text[4];
    const Reading r = ReadingOf(c.Values);
    EXPECT_EQ(CsvRow(r, 1798160700), std::string("2026-12-25T01:05:00Z,") + c.Text[0] + ',' + c.Text[1] + ',' +
                                         c.Text[2] + ',' + c.Text[3] + ',' + c.Text[4] + '\n')
        << name;
    const std::string json = ReadingJson(r, 1798160700);
    EXPECT_NE(json.find(std::string("\"pressure_pa\":") + c.Text[0] + ",\"pressure_mmhg\":" + c.Json[0] +
                        ",\"pressure_hpa\":" + c.Json[1] + ",\"altitude_m\":" + c.Json[2] +
                        ",\"temperature_c\":" + c.Json[3] + ","),
              std::string::npos)
        << json;
    const std::string line = ReadingLine(r, 1798160700);
    for (int i = 1; i <= 4; ++i) {
      EXPECT_NE(line.find(std::string(i == 1 ? " " : ", ") + c.Text[i] + ' '), std::string::npos)
          << c.Text[i] << " in " << line;
    }

    MetricsState state;
    state.Connected = state.HasValues = true;
    state.PressurePascals = r.PressurePascals;
    state.TemperatureCelsius = r.TemperatureCelsius;
    state.AltitudeMetres = r.AltitudeMetres;
    const std::string metrics = MetricsText(state);
    for (const std::string& sample : {std::string("\nbarometer_pressure_pascals ") + c.Text[0] + '\n',
                                      std::string("\nbarometer_temperature_celsius ") + c.Sample[0] + '\n',
                                      std::string("\nbarometer_altitude_meters ") + c.Sample[1] + '\n'}) {
      EXPECT_NE(metrics.find(sample), std::string::npos) << sample << "in\n" << metrics;
    }

    ShowMeasurement(c.Values);
    EXPECT_EQ(ShownFields[PressureMmHgField], c.Text[1]);
    EXPECT_EQ(ShownFields[PressureHpaField], c.Text[2]);
    EXPECT_EQ(ShownFields[AltitudeField], c.Text[3]);
    EXPECT_EQ(ShownFields[TemperatureField], c.Text[4]);
  }
}

TEST(CliTexts, SeaLevelAndTheThreeHourTendencyInEveryForm) {
  Reading r = SampleReading();
  r.SeaLevel = true;
  r.ElevationMetres = 150;
  r.SeaLevelMmHg = 763.5;
  r.SeaLevelHpa = 1018.0;
  r.TendencySlot = 3;
  ThreeHourTendency falling;
  falling.Known = true;
  falling.ChangeTenthsHpa = -24;
  falling.Code = 7;
  falling.Word = TendencyWord::Falling;
  EXPECT_EQ(ReadingJson(r, 1798160700, &falling),
            "{\"time\":\"2026-12-25T01:05:00Z\",\"pressure_pa\":100000,\"pressure_mmhg\":750.0,"
            "\"pressure_hpa\":1000.0,\"pressure_sea_level_mmhg\":763.5,\"pressure_sea_level_hpa\":1018.0,"
            "\"altitude_m\":110.9,\"temperature_c\":23.5,\"tendency\":\"partly_cloudy\","
            "\"device_path\":\"C:\\\\dev\\\\\\\"hid\\\"\",\"tendency_3h_hpa\":-2.4,\"tendency_3h_code\":7,"
            "\"tendency_3h\":\"falling\"}");
  const std::string rows = ReadingRows(r, &falling);
  EXPECT_NE(rows.find("Sea level (150 m): 763.5 \xd0\xbc\xd0\xbc \xd1\x80\xd1\x82. \xd1\x81\xd1\x82., 1018.0 "
                      "\xd0\xb3\xd0\x9f\xd0\xb0\n"),
            std::string::npos)
      << rows;
  EXPECT_NE(rows.find("\n3 h: -2.4 hPa, falling (7)\n"), std::string::npos) << rows;
  EXPECT_NE(ReadingLine(r, 1798160700, &falling).find(", sea level 1018.0 "), std::string::npos);

  ThreeHourTendency noShape;  // the middle missing: no code
  noShape.Known = true;
  noShape.ChangeTenthsHpa = 1;
  noShape.Word = TendencyWord::RisingSlowly;
  EXPECT_NE(ReadingLine(r, 0, &noShape).find("3 h: +0.1 hPa, rising slowly"), std::string::npos);
  EXPECT_NE(ReadingJson(r, 0, &noShape)
                .find("\"tendency_3h_hpa\":0.1,\"tendency_3h_code\":null,"
                      "\"tendency_3h\":\"rising_slowly\"}"),
            std::string::npos);
  const ThreeHourTendency unknown;
  EXPECT_NE(ReadingJson(r, 0, &unknown)
                .find("\"tendency_3h_hpa\":null,\"tendency_3h_code\":null,"
                      "\"tendency_3h\":null}"),
            std::string::npos);

  MetricsState s;
  s.Connected = s.HasValues = true;
  s.PressurePascals = 100000;
  s.HasSeaLevel = true;
  s.SeaLevelPascals = 101797.12;
  s.HasTendency = true;
  s.ChangePascals = -240;
  s.TendencyCode = 7;
  const std::string text = MetricsText(s);
  for (const char* line : {"# TYPE barometer_pressure_sea_level_pascals gauge\nbarometer_pressure_sea_level_pascals "
                           "101797.1\n",
                           "# TYPE barometer_pressure_change_3h_pascals gauge\nbarometer_pressure_change_3h_pascals "
                           "-240.0\n",
                           "# TYPE barometer_pressure_tendency_code gauge\nbarometer_pressure_tendency_code 7\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
  // Only while they are known.
  s.HasSeaLevel = s.HasTendency = false;
  const std::string without = MetricsText(s);
  for (const char* name : {"\nbarometer_pressure_sea_level_pascals ", "\nbarometer_pressure_change_3h_pascals ",
                           "\nbarometer_pressure_tendency_code "}) {
    EXPECT_EQ(without.find(name), std::string::npos) << name;
  }
}

TEST(CliTexts, ValuesWithoutAJsonNumberBecomeNull) {
  const struct {
    double Value;
    const char* Json;
  } cases[] = {{750.0, "750.0"},
               {-0.04, "-0.0"},
               {std::numeric_limits<double>::quiet_NaN(), "null"},
               {std::numeric_limits<double>::infinity(), "null"},
               {-std::numeric_limits<double>::infinity(), "null"}};
  for (const auto& c : cases) EXPECT_EQ(JsonNumber(c.Value), c.Json) << c.Value;
}

#ifndef _WIN32
// The reader's own words for a barometer node that refuses the user, one
// for each cause, none while udev is at work.
TEST(CliTexts, CannotOpenNamesTheCause) {
  const struct {
    AccessRefusal Refusal;
    const char* Expected;
  } cases[] = {
      {AccessRefusal::NoRule,
       "the barometer at /dev/hidraw7 is plugged in, but this user may not open it and the udev rule "
       "70-usb-barometer.rules is not installed"},
      {AccessRefusal::RuleNotApplied,
       "the barometer at /dev/hidraw7 is plugged in, but this user may not open it: the udev rule "
       "70-usb-barometer.rules in /etc/udev/rules.d has not applied to it"},
      {AccessRefusal::OtherUsers,
       "the barometer at /dev/hidraw7 is plugged in, but this user may not open it: udev gave it to the user at "
       "the machine's seat (owner root, group root, mode 0600)"},
      {AccessRefusal::UdevAtWork, ""},
      {AccessRefusal::None, ""},
  };
  for (const auto& c : cases) {
    NodeAccess access;
    access.Refusal = c.Refusal;
    access.Node = "/dev/hidraw7";
    access.RuleFolder = c.Refusal == AccessRefusal::NoRule ? "" : "/etc/udev/rules.d";
    access.Mode = 0600;
    EXPECT_EQ(CannotOpenText(access), c.Expected);
  }
}
#endif

TEST(CliTexts, JsonStringsAreAsciiWithEscapes) {
  const struct {
    const char* Text;
    const char* Json;
  } cases[] = {
      {"hidraw1", "\"hidraw1\""},
      {"a\"b\\c\n", "\"a\\\"b\\\\c\\u000a\""},
      // Д (U+0414), ° (U+00B0), € (U+20AC), 😀 (U+1F600) as a surrogate pair.
      {"\xd0\x94 \xc2\xb0 \xe2\x82\xac \xf0\x9f\x98\x80", "\"\\u0414 \\u00b0 \\u20ac \\ud83d\\ude00\""},
      // Each byte outside a whole, shortest sequence: a stray continuation
      // byte, an overlong '/', a cut sequence.
      {"\x80", "\"\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"x\xe2\x82", "\"x\\ufffd\\ufffd\""},
      // A sequence broken by an ASCII 'A' (0x41), and lead bytes no sequence has.
      {"\xe2\x82\x41", "\"\\ufffd\\ufffdA\""},
      {"\xf8\x80\xff", "\"\\ufffd\\ufffd\\ufffd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.Text), c.Json) << c.Text;
}

TEST(CliTexts, ListenAddresses) {
  const struct {
    const char* Text;
    bool Valid;
    const char* Host;
    int Port;
  } cases[] = {
      {"9100", true, "127.0.0.1", 9100},
      {":9100", true, "127.0.0.1", 9100},
      {"0.0.0.0:80", true, "0.0.0.0", 80},
      {"[::1]:9100", true, "::1", 9100},
      {"localhost:65535", true, "localhost", 65535},
      {"", false, "", 0},
      {"host:", false, "", 0},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"::1:9100", false, "", 0},
      {"host:91x0", false, "", 0},
      {"[::1]9100", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string host;
    int port = 0;
    EXPECT_EQ(ParseListenAddress(c.Text, host, port), c.Valid) << c.Text;
    if (c.Valid) {
      EXPECT_EQ(host, c.Host) << c.Text;
      EXPECT_EQ(port, c.Port) << c.Text;
    }
  }
}

TEST(CliTexts, MetricsHaveHelpTypeAndValues) {
  MetricsState reading;
  reading.Connected = true;
  reading.HasValues = true;
  reading.HasLastReading = true;
  reading.LastReadingUnixSeconds = 1767225600;
  reading.PressurePascals = 100000;
  reading.TemperatureCelsius = 23.5;
  reading.AltitudeMetres = std::numeric_limits<double>::quiet_NaN();
  reading.HasSeaLevel = true;
  reading.SeaLevelPascals = 101797.12;
  reading.HasTendency = true;
  reading.ChangePascals = -240;
  reading.TendencyCode = 7;
  reading.Reads = 7;
  reading.ReadFailures = 2;
  // The last read failed: the barometer is there, its last values are not
  // served, only when they were read.
  MetricsState failing = reading;
  failing.HasValues = false;
  // Unplugged since.
  MetricsState unplugged = failing;
  unplugged.Connected = false;
  // Plugged in, not read yet.
  MetricsState fresh;
  fresh.Connected = true;

  const std::vector<std::string> valueSamples = {"\nbarometer_pressure_pascals ",
                                                 "\nbarometer_temperature_celsius ",
                                                 "\nbarometer_altitude_meters ",
                                                 "\nbarometer_pressure_sea_level_pascals ",
                                                 "\nbarometer_pressure_change_3h_pascals ",
                                                 "\nbarometer_pressure_tendency_code "};
  const std::vector<std::string> failingLines = {
      "# TYPE barometer_connected gauge\nbarometer_connected 1\n",
      "# TYPE barometer_last_reading_timestamp_seconds gauge\nbarometer_last_reading_timestamp_seconds 1767225600\n",
      "# TYPE barometer_reads_total counter\nbarometer_reads_total 7\n",
      "# TYPE barometer_read_failures_total counter\nbarometer_read_failures_total 2\n",
      "# HELP barometer_connected ",
      "# HELP barometer_last_reading_timestamp_seconds "};
  std::vector<std::string> readingLines = failingLines;
  readingLines.insert(readingLines.end(),
                      {"# TYPE barometer_pressure_pascals gauge\nbarometer_pressure_pascals 100000\n",
                       "# TYPE barometer_temperature_celsius gauge\nbarometer_temperature_celsius 23.5\n",
                       "# TYPE barometer_altitude_meters gauge\nbarometer_altitude_meters NaN\n"});
  std::vector<std::string> unpluggedLines = failingLines;
  unpluggedLines[0] = "barometer_connected 0\n";
  const struct {
    const char* Name;
    const MetricsState& State;
    std::vector<std::string> Present;
    std::vector<std::string> Absent;
  } cases[] = {
      {"a reading", reading, readingLines, {}},
      {"the read failed", failing, failingLines, valueSamples},
      {"unplugged", unplugged, unpluggedLines, valueSamples},
      {"not read yet",
       fresh,
       {"barometer_connected 1\n", "barometer_reads_total 0\n"},
       {"\nbarometer_last_reading_timestamp_seconds ", "\nbarometer_pressure_pascals "}},
  };
  for (const auto& c : cases) {
    const std::string text = MetricsText(c.State);
    for (const std::string& line : c.Present) EXPECT_NE(text.find(line), std::string::npos) << c.Name << ": " << line;
    for (const std::string& name : c.Absent) EXPECT_EQ(text.find(name), std::string::npos) << c.Name << ": " << name;
  }
}

// The endpoint's HTTP: the end of a header found however it comes in, and
// the one answer for each kind of request.
TEST(CliTexts, MetricsHeaderEndsAtItsBlankLine) {
  const struct {
    std::string Text;
    std::size_t End;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\nnext", 27},
      {"GET / HTTP/1.1\n\nnext", 16},
      {"GET / HTTP/1.1\r\n\nnext", 17},
      {"GET / HTTP/1.1\n\r\nnext", 17},
      {"GET / HTTP/1.1\r\nHost: x\r\n", std::string::npos},
      {"GET / HTTP/1.1\r\n\r", std::string::npos},
      // An empty line before the request line is not its end.
      {"\r\nGET / HTTP/1.1\r\n\r\n", 20},
      {"\nGET / HTTP/1.1\n\n", 17},
      {"", std::string::npos},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MetricsHeaderEnd(c.Text, 0), c.End) << c.Text;
    // A byte at a time, each look starting where the last one ended.
    std::string so_far;
    std::size_t found = std::string::npos;
    for (const char ch : c.Text) {
      const std::size_t seen = so_far.size();
      so_far += ch;
      found = MetricsHeaderEnd(so_far, seen);
      if (found != std::string::npos) break;
    }
    EXPECT_EQ(found, c.End) << "byte by byte: " << c.Text;
  }
}

TEST(CliTexts, MetricsAnswerEachRequest) {
  MetricsState state;
  state.Connected = true;
  state.HasValues = true;
  state.PressurePascals = 100000;
  state.TemperatureCelsius = 23.5;
  state.AltitudeMetres = 110.9;
  const std::string longLine = "X: " + std::string(9000, 'a') + "\r\n";
  const struct {
    std::string Request;
    const char* Status;
  } cases[] = {
      {"GET /metrics HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n\r\n", "200 OK"},
      {"GET /metrics?name=x HTTP/1.0\n\n", "200 OK"},
      {"HEAD /metrics HTTP/1.1\r\n\r\n", "200 OK"},
      // The absolute form a proxy sends, and one empty line before.
      {"GET http://127.0.0.1:9105/metrics HTTP/1.1\r\nHost: 127.0.0.1:9105\r\n\r\n", "200 OK"},
      {"GET HTTP://[::1]:9105/metrics?x=1 HTTP/1.1\r\n\r\n", "200 OK"},
      {"HEAD https://host/metrics HTTP/1.1\r\n\r\n", "200 OK"},
      {"\r\nGET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "200 OK"},
      {"\nGET /metrics HTTP/1.0\n\n", "200 OK"},
      {"GET http://host:9105/nothing HTTP/1.1\r\n\r\n", "404 Not Found"},
      {"POST http://host/metrics HTTP/1.1\r\n\r\n", "405 Method Not Allowed"},
      {"GET ftp://host/metrics HTTP/1.1\r\n\r\n", "400 Bad Request"},
      {"GET http:///metrics HTTP/1.1\r\n\r\n", "400 Bad Request"},
      {"GET http:/metrics HTTP/1.1\r\n\r\n", "400 Bad Request"},
      {"GET host:9105/metrics HTTP/1.1\r\n\r\n", "400 Bad Request"},
      {"\r\n\r\nGET /metrics HTTP/1.1\r\n\r\n", "400 Bad Request"},
      {" \r\nGET /metrics HTTP/1.1\r\n\r\n", "400 Bad Request"},
      {"GET /nothing HTTP/1.1\r\n\r\n", "404 Not Found"},
      {"GET /metrics/x HTTP/1.1\r\n\r\n", "404 Not Found"},
      {"POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "405 Method Not Allowed"},
      {"DELETE /metrics HTTP/1.1\r\n\r\n", "405 Method Not Allowed"},
      {"THIS IS NOT HTTP\r\n\r\n", "400 Bad Request"},
      {"GET /metrics HTTP/2.0\r\n\r\n", "400 Bad Request"},
      {"GET metrics HTTP/1.1\r\n\r\n", "400 Bad Request"},
      {"GET  /metrics HTTP/1.1\r\n\r\n", "400 Bad Request"},
      {"GET /metrics HTTP/1.1 \r\n\r\n", "400 Bad Request"},
      {"G(T /metrics HTTP/1.1\r\n\r\n", "400 Bad Request"},
      {"GET /metrics HTTP/1.1\r\nno colon\r\n\r\n", "400 Bad Request"},
      {"GET /metrics HTTP/1.1\r\n folded: x\r\n\r\n", "400 Bad Request"},
      {"GET /met\x01rics HTTP/1.1\r\n\r\n", "400 Bad Request"},
      {std::string("GET /metrics HTTP/1.1\r\nX: ") + '\0' + "\r\n\r\n", "400 Bad Request"},
      {"\r\n\r\n", "400 Bad Request"},
      {"GET /metrics HTTP/1.1\r\n" + longLine + "\r\n", "400 Bad Request"},
      // Cut short, or with more after its blank line.
      {"GET /metrics HTTP/1.1\r\n", "400 Bad Request"},
      {"GET /metrics HTTP/1.1\r\n\r\nGET", "400 Bad Request"},
  };
  for (const auto& c : cases) {
    const std::string answer = MetricsAnswer(c.Request, state);
    const std::string_view head = std::string_view(answer).substr(0, answer.find("\r\n\r\n") + 4);
    const std::string_view body = std::string_view(answer).substr(head.size());
    EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.Status + "\r\n", 0), 0u) << c.Request << "\n" << answer;
    EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
    const bool isHead = c.Request.rfind("HEAD ", 0) == 0;
    EXPECT_EQ(body.empty(), isHead) << answer;
    const std::size_t length = isHead ? MetricsText(state).size() : body.size();
    EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(length) + "\r\n"), std::string::npos) << answer;
    if (std::string_view(c.Status) == "200 OK") {
      EXPECT_NE(head.find("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"), std::string::npos);
      if (!isHead) {
        EXPECT_NE(body.find("barometer_pressure_pascals 100000\n"), std::string::npos) << answer;
      }
    }
    if (std::string_view(c.Status).rfind("405", 0) == 0) {
      EXPECT_NE(head.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos) << answer;
    }
  }
  EXPECT_EQ(MetricsTimeoutAnswer().rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u);
}

// The head of an answer and its body.
struct SplitAnswer {
  std::string Head, Body;
};
SplitAnswer Split(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  if (end == std::string::npos) return {answer, ""};
  return {answer.substr(0, end + 4), answer.substr(end + 4)};
}

bool HasLine(const std::string& head, const std::string& line) {
  return head.find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST(CliPage, EachPathItsTypeAndTheSameHeaders) {
  MetricsState state;
  state.ReadingJson = "{\"time\":\"2026-12-21T03:05:00Z\",\"pressure_pa\":100000}";
  state.IntervalMs = 250;
  state.Logging = true;
  const struct {
    const char* Request;
    const char* Status;
    const char* Type;
    std::string_view Start;  // of the body
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "200 OK", "text/html; charset=utf-8",
       "<!DOCTYPE html>\n<html lang=\"ru\">"},
      {"GET /?x=1 HTTP/1.1\r\n\r\n", "200 OK", "text/html; charset=utf-8", "<!DOCTYPE html>"},
      // An absolute-form target without a path is the root; a query is never a path.
      {"GET http://host:9105 HTTP/1.1\r\n\r\n", "200 OK", "text/html; charset=utf-8", "<!DOCTYPE html>"},
      {"GET http://host?/metrics HTTP/1.1\r\n\r\n", "200 OK", "text/html; charset=utf-8", "<!DOCTYPE html>"},
      {"GET /page.css HTTP/1.1\r\n\r\n", "200 OK", "text/css; charset=utf-8", "/*"},
      {"GET /page.js HTTP/1.1\r\n\r\n", "200 OK", "text/javascript; charset=utf-8", "//"},
      {"GET /reading.json HTTP/1.1\r\n\r\n", "200 OK", "application/json",
       "{\"time\":\"2026-12-21T03:05:00Z\",\"pressure_pa\":100000}\n"},
      {"GET /weather.ico?name=clear HTTP/1.1\r\n\r\n", "200 OK", "image/x-icon", std::string_view("\0\0\1\0", 4)},
      {"GET /weather.ico?name=rain_likely HTTP/1.1\r\n\r\n", "200 OK", "image/x-icon", ""},
      {"GET /weather.ico?name=disconnected HTTP/1.1\r\n\r\n", "200 OK", "image/x-icon", ""},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", "200 OK", "image/x-icon", ""},
      {"GET /weather.ico?name=sunny HTTP/1.1\r\n\r\n", "404 Not Found", "text/plain; charset=utf-8", "not found"},
      {"GET /weather.ico HTTP/1.1\r\n\r\n", "404 Not Found", "text/plain; charset=utf-8", "not found"},
      {"GET /barograph.svg?hours=0 HTTP/1.1\r\n\r\n", "400 Bad Request", "text/plain; charset=utf-8", "hours takes"},
  };
  for (const auto& c : cases) {
    const SplitAnswer a = Split(MetricsAnswer(c.Request, state));
    EXPECT_EQ(a.Head.rfind(std::string("HTTP/1.1 ") + c.Status + "\r\n", 0), 0u) << c.Request << a.Head;
    EXPECT_TRUE(HasLine(a.Head, std::string("Content-Type: ") + c.Type)) << c.Request << a.Head;
    EXPECT_TRUE(HasLine(a.Head, "Content-Security-Policy: default-src 'self'")) << c.Request << a.Head;
    EXPECT_TRUE(HasLine(a.Head, "X-Content-Type-Options: nosniff")) << c.Request << a.Head;
    EXPECT_TRUE(HasLine(a.Head, "Cache-Control: no-store")) << c.Request << a.Head;
    EXPECT_TRUE(HasLine(a.Head, "Content-Length: " + std::to_string(a.Body.size()))) << c.Request << a.Head;
    EXPECT_EQ(a.Body.rfind(c.Start, 0), 0u) << c.Request << a.Body.substr(0, 80);
  }
  // HEAD gives the same head without the body; other methods are refused.
  const SplitAnswer get = Split(MetricsAnswer("GET / HTTP/1.1\r\n\r\n", state));
  EXPECT_EQ(MetricsAnswer("HEAD / HTTP/1.1\r\n\r\n", state), get.Head);
  EXPECT_EQ(MetricsAnswer("POST /reading.json HTTP/1.1\r\n\r\n", state).rfind("HTTP/1.1 405 ", 0), 0u);
  EXPECT_EQ(MetricsAnswer("GET /page.js/x HTTP/1.1\r\n\r\n", state).rfind("HTTP/1.1 404 ", 0), 0u);
  EXPECT_EQ(MetricsAnswer("GET /index.html HTTP/1.1\r\n\r\n", state).rfind("HTTP/1.1 404 ", 0), 0u);
}

TEST(CliPage, ThePageHasTheWindowsWordsAndNothingFromOutside) {
  MetricsState state;
  state.IntervalMs = 250;
  const std::string page = Split(MetricsAnswer("GET / HTTP/1.1\r\n\r\n", state)).Body;
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("data-interval-ms=\"250\" data-log=\"0\""), std::string::npos);
  // Every mark has its word.
  EXPECT_EQ(page.find("{{"), std::string::npos) << page;
  for (const char* word : {"<title>USB барометр</title>", "<h1>USB барометр</h1>", "<dt>Давление:</dt>", "мм рт. ст.",
                           "гПа", "<dt>Высота над морем:</dt>", "метров", "<dt>Температура:</dt>", "°C",
                           "data-partly_cloudy=\"Малооблачно\"", "data-rain_likely=\"Облачно, возможны осадки\"",
                           "alt=\"Устройство не подключено\"", "<h2 id=\"barograph-heading\">"}) {
    EXPECT_NE(page.find(word), std::string::npos) << word;
  }
  // The policy allows nothing inline and nothing from elsewhere.
  for (const char* outside : {"<style", "style=", "<script>", "onload=", "onerror=", "http:", "https:", "src=\"//"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  // A picture for every weather the reading names.
  for (std::int32_t slot = IconClear; slot <= IconRainLikely; ++slot) {
    const std::string request = std::string("GET /weather.ico?name=") + TendencyName(slot) + " HTTP/1.1\r\n\r\n";
    EXPECT_EQ(MetricsAnswer(request, state).rfind("HTTP/1.1 200 ", 0), 0u) << request;
  }
  state.Logging = true;
  EXPECT_NE(Split(MetricsAnswer("GET / HTTP/1.1\r\n\r\n", state)).Body.find("data-log=\"1\""), std::string::npos);
}

TEST(CliPage, NoReadingWhileTheBarometerIsAwayOrItsReadFails) {
  const struct {
    const char* Problem;
    const char* Body;
  } cases[] = {
      {"absent", "{\"event\":\"absent\"}\n"},
      {"cannot_open", "{\"event\":\"cannot_open\"}\n"},
      {"read_failed", "{\"event\":\"read_failed\"}\n"},
  };
  for (const auto& c : cases) {
    MetricsState state;
    state.HasValues = true;  // an old reading stays for /metrics, never for the page
    state.PressurePascals = 100000;
    state.Problem = c.Problem;
    const SplitAnswer a = Split(MetricsAnswer("GET /reading.json HTTP/1.1\r\n\r\n", state));
    EXPECT_EQ(a.Head.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << a.Head;
    EXPECT_EQ(a.Body, c.Body);
  }
}

TEST(CliPage, QueryValues) {
  const struct {
    const char* Query;
    const char* Name;
    bool Found;
    const char* Value;
  } cases[] = {
      {"hours=6", "hours", true, "6"},      {"t=1&hours=6&hours=7", "hours", true, "6"},
      {"hours=", "hours", true, ""},        {"hours", "hours", true, ""},
      {"xhours=6", "hours", false, ""},     {"", "hours", false, ""},
      {"a=1&&hours=2", "hours", true, "2"}, {"name=clear", "name", true, "clear"},
  };
  for (const auto& c : cases) {
    std::string_view value = "untouched";
    EXPECT_EQ(QueryValue(c.Query, c.Name, value), c.Found) << c.Query;
    if (c.Found) {
      EXPECT_EQ(value, c.Value) << c.Query;
    }
  }
}

TEST(CliPage, BarographHoursAsPlotTakesThem) {
  const MetricsState state;
  const struct {
    const char* Hours;
    bool Good;
  } cases[] = {
      {"72", true},   {"0.5", true},    {"87600", true}, {"0.0003", true},  {"0", false},
      {"-1", false},  {"87601", false}, {"abc", false},  {"6h", false},     {"nan", false},
      {"inf", false}, {"1e9", false},   {"", false},     {"0.0001", false}, {"%36", false},
  };
  for (const auto& c : cases) {
    const std::string answer =
        MetricsAnswer(std::string("GET /barograph.svg?hours=") + c.Hours + " HTTP/1.1\r\n\r\n", state);
    // Good hours get the picture, or with no painter running the word that it is coming.
    EXPECT_EQ(answer.rfind(c.Good ? "HTTP/1.1 503 " : "HTTP/1.1 400 ", 0), 0u) << c.Hours << "\n" << answer;
    double hours = 0;
    EXPECT_EQ(ParsePlotHours(c.Hours, hours), c.Good) << c.Hours;
  }
}

std::atomic<std::int64_t> FakeSteadyMs{1000000};
std::int64_t FakeSteady() { return FakeSteadyMs.load(); }

// The kept picture once it differs from `before`, waiting up to ten seconds.
std::shared_ptr<const std::string> NextPicture(double hours, const std::shared_ptr<const std::string>& before) {
  for (int i = 0; i < 1000; ++i) {
    std::shared_ptr<const std::string> svg = PageBarograph(hours);
    if (svg && svg != before) return svg;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

TEST(CliPage, TheBarographIsKeptAndDrawnAgainAtMostOnceAMinute) {
  using namespace plot_test;
  TempDir dir;
  PlotClock = TestClock;
  PageBarographClock = FakeSteady;
  std::string log = Header;
  for (std::int64_t t = Later - 3 * 3600; t < Later - 600; t += 60) log += Row(t, 100000);
  const std::string path = dir.File("log.csv", log);
  Failure failed;
  ASSERT_TRUE(StartPageBarograph(path, std::nullopt, failed)) << FailureText(failed);
  const std::shared_ptr<const std::string> first = NextPicture(72, nullptr);
  ASSERT_TRUE(first);
  EXPECT_NE(first->find("1000.0 hPa"), std::string::npos);
  EXPECT_EQ(*first, DrawPageBarograph(path.c_str(), {}, 72, std::nullopt));

  // A new row: within the minute the kept picture is what the page gets.
  {
    std::ofstream out(PathFromUtf8(path), std::ios::app | std::ios::binary);
    out << Row(Later - 300, 99000);
  }
  FakeSteadyMs += 59000;
  EXPECT_EQ(PageBarograph(72), first);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(PageBarograph(72), first);
  // A minute after it was drawn, asking again has it drawn anew, and the
  // old one is given until the new one is there.
  FakeSteadyMs += 2000;
  EXPECT_EQ(PageBarograph(72), first);
  const std::shared_ptr<const std::string> second = NextPicture(72, first);
  ASSERT_TRUE(second);
  EXPECT_NE(second->find("990.0 hPa"), std::string::npos);

  // Other hours are pictures of their own, a few of them at most: the one
  // asked for least lately makes room.
  for (const double hours : {1.0, 2.0, 3.0}) ASSERT_TRUE(NextPicture(hours, nullptr)) << hours;
  FakeSteadyMs += 1000;
  for (const double hours : {1.0, 2.0, 3.0}) EXPECT_TRUE(PageBarograph(hours)) << hours;
  EXPECT_FALSE(PageBarograph(4)) << "a fifth picture before it is drawn";
  EXPECT_TRUE(NextPicture(4, nullptr));
  EXPECT_FALSE(PageBarograph(72)) << "the picture asked for least lately is dropped";
  StopPageBarograph();
  EXPECT_FALSE(PageBarograph(1)) << "nothing is given once stopped";
  PageBarographClock = SteadyMilliseconds;
  PlotClock = UnixSecondsNow;
}

TEST(CliPage, WithoutALogTheBarographOfTheReadingsSinceTheStart) {
  using namespace plot_test;
  PlotClock = TestClock;
  Failure failed;
  ASSERT_TRUE(StartPageBarograph("", std::nullopt, failed)) << FailureText(failed);
  for (std::int64_t t = Later - 7200; t < Later; t += 10) AddPageReading(LogRow{t, 98760, 21.5});
  AddPageReading(LogRow{Later - 7200, 90000, 21.5});  // back in time: left out
  AddPageReading(LogRow{Later - 10, 90000, 21.5});    // a second held already: left out
  const std::shared_ptr<const std::string> svg = NextPicture(1, nullptr);
  ASSERT_TRUE(svg);
  EXPECT_NE(svg->find("987.6 hPa   740.7 mmHg   21.5 °C"), std::string::npos) << svg->substr(0, 300);
  EXPECT_NE(svg->find("class=\"pressure\""), std::string::npos);
  EXPECT_EQ(svg->find("900.0"), std::string::npos);
  StopPageBarograph();
  PlotClock = UnixSecondsNow;
}

}  // namespace
