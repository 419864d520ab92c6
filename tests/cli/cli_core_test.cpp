// The reader's platform-free texts, and the CSV log over the platform's own
// file calls (natively and, in the Windows build, under Wine).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "cli/doctor.h"
#include "cli/metrics.h"
#include "cli/output.h"
#include "log/csv_log.h"
#ifndef _WIN32
#include "hid/hid_platform_linux.h"
#endif

namespace {

Reading SampleReading() {
  Reading r;
  r.Status = PollOutcome::Read;
  r.PressurePascals = 100000;
  r.PressureMmHg = "750.0";
  r.PressureHpa = "1000.0";
  r.Altitude = "110.9";
  r.Temperature = "23.5";
  r.TendencySlot = 3;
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

TEST(CliTexts, SeaLevelAndTheThreeHourTendencyInEveryForm) {
  Reading r = SampleReading();
  r.SeaLevel = true;
  r.Elevation = "150";
  r.SeaLevelMmHg = "763.5";
  r.SeaLevelHpa = "1018.0";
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

TEST(CliTexts, ValueTextsWithoutAJsonNumberBecomeNull) {
  const struct {
    const char* Text;
    const char* Json;
  } cases[] = {{"750.0", "750.0"},    {"-0.0", "-0.0"}, {"NaN", "null"}, {"+Infinity", "null"},
               {"-Infinity", "null"}, {"", "null"},     {"1-2", "null"}};
  for (const auto& c : cases) EXPECT_EQ(JsonNumber(c.Text), c.Json) << c.Text;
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
  MetricsState s;
  s.Connected = true;
  s.HasValues = true;
  s.PressurePascals = 100000;
  s.Temperature = "23.5";
  s.Altitude = "NaN";
  s.Reads = 7;
  s.ReadFailures = 2;
  const std::string text = MetricsText(s);
  for (const char* line : {"# TYPE barometer_connected gauge\nbarometer_connected 1\n",
                           "# TYPE barometer_pressure_pascals gauge\nbarometer_pressure_pascals 100000\n",
                           "# TYPE barometer_temperature_celsius gauge\nbarometer_temperature_celsius 23.5\n",
                           "# TYPE barometer_altitude_meters gauge\nbarometer_altitude_meters NaN\n",
                           "# TYPE barometer_reads_total counter\nbarometer_reads_total 7\n",
                           "# TYPE barometer_read_failures_total counter\nbarometer_read_failures_total 2\n",
                           "# HELP barometer_connected "}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
  // Unplugged: no stale values, only the state and the counters.
  s.Connected = false;
  s.HasValues = false;
  const std::string unplugged = MetricsText(s);
  EXPECT_NE(unplugged.find("barometer_connected 0\n"), std::string::npos);
  EXPECT_EQ(unplugged.find("barometer_pressure_pascals 1"), std::string::npos);
  EXPECT_EQ(unplugged.find("barometer_temperature_celsius 2"), std::string::npos);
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
  state.Temperature = "23.5";
  state.Altitude = "110.9";
  const std::string longLine = "X: " + std::string(9000, 'a') + "\r\n";
  const struct {
    std::string Request;
    const char* Status;
  } cases[] = {
      {"GET /metrics HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n\r\n", "200 OK"},
      {"GET /metrics?name=x HTTP/1.0\n\n", "200 OK"},
      {"HEAD /metrics HTTP/1.1\r\n\r\n", "200 OK"},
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

class CsvLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock in the name keeps two builds running this test at once apart.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path = (std::filesystem::temp_directory_path() /
            ("cli_core_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
             std::to_string(stamp) + ".csv"))
               .string();
    std::filesystem::remove(path);
  }
  void TearDown() override { std::filesystem::remove(path); }

  void Write(const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  std::string Contents() {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Opens the log, appends one row and closes it; the open's error text.
  std::string AppendOneRow(bool& opened) {
    CsvLog log;
    std::string why;
    opened = OpenCsvLog(path, log, why) == LogOpen::Opened;
    if (opened) {
      QueueCsvRow(log, 1798160700, CsvRow(SampleReading(), 1798160700));
      const LogFlush flush = FlushCsvLog(log, 0);
      EXPECT_EQ(flush.Change, LogFlush::None) << flush.Why;
      EXPECT_EQ(flush.Written, 1u);
      EXPECT_TRUE(SyncCsvLog(log));
      CloseCsvLog(log);
    }
    return why;
  }

  std::string path;
  const std::string header = std::string(CsvLogHeader) + "\n";
  const std::string row = "2026-12-25T01:05:00Z,100000,750.0,1000.0,110.9,23.5\n";
};

TEST_F(CsvLogFile, NewFileGetsTheHeaderOnceAndRowsAfterIt) {
  bool opened = false;
  AppendOneRow(opened);
  ASSERT_TRUE(opened);
  AppendOneRow(opened);
  ASSERT_TRUE(opened);
  EXPECT_EQ(Contents(), "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c\n" + row + row);
}

TEST_F(CsvLogFile, EmptyFileGetsTheHeader) {
  Write("");
  bool opened = false;
  AppendOneRow(opened);
  ASSERT_TRUE(opened);
  EXPECT_EQ(Contents(), header + row);
}

TEST_F(CsvLogFile, ExistingRowsStayAndAPartialLastLineStaysOnItsOwn) {
  const struct {
    const char* Before;
    const char* After;
  } cases[] = {
      {"2026-12-24T00:00:00Z,99000,742.5,990.0,194.3,20.0\n", "2026-12-24T00:00:00Z,99000,742.5,990.0,194.3,20.0\n"},
      {"2026-12-24T00:00:00Z,990", "2026-12-24T00:00:00Z,990\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    Write(header + c.Before);
    bool opened = false;
    AppendOneRow(opened);
    ASSERT_TRUE(opened);
    EXPECT_EQ(Contents(), header + c.After + row) << c.Before;
  }
}

TEST_F(CsvLogFile, HeaderWrittenOnWindowsIsOurs) {
  Write(std::string(CsvLogHeader) + "\r\n");
  bool opened = false;
  AppendOneRow(opened);
  EXPECT_TRUE(opened);
}

TEST_F(CsvLogFile, HeaderAfterAByteOrderMarkIsOurs) {
  Write("\xEF\xBB\xBF" + header);
  bool opened = false;
  AppendOneRow(opened);
  EXPECT_TRUE(opened);
  EXPECT_EQ(Contents(), "\xEF\xBB\xBF" + header + row);
}

TEST_F(CsvLogFile, AnotherFileIsRefusedAndLeftAsItWasWithWhatIsWrong) {
  const struct {
    std::string Content;
    const char* Says;
  } others[] = {
      {"date,value\n1,2\n", "line 1 is \"date,value\", not \"time,"},
      {"time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m\n", "line 1 is \"time,pressure_pa,pressure_mmhg,"},
      {"time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c,extra\n", "...\", not"},
      {"time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c", "line 1 is"},
      {"\n", "line 1 is \"\", not"},
      {"\xEF\xBB\xBF"
       "date,value\n",
       "it starts with a byte-order mark, and line 1 is \"date,value\""},
      {std::string("\xFF\xFEt\0i\0m\0", 8), "UTF-16 byte-order mark"},
      {"da\tte\n", "line 1 is \"da\\x09te\""},
  };
  for (const auto& other : others) {
    Write(other.Content);
    CsvLog log;
    std::string why;
    EXPECT_EQ(OpenCsvLog(path, log, why), LogOpen::Foreign) << other.Content;
    EXPECT_NE(why.find("not a log of this program: "), std::string::npos) << why;
    EXPECT_NE(why.find(other.Says), std::string::npos) << why;
    EXPECT_EQ(Contents(), other.Content);
  }
}

TEST_F(CsvLogFile, AFolderCannotBeOpenedButIsNoForeignFile) {
  std::filesystem::create_directory(path);
  CsvLog log;
  std::string why;
  EXPECT_EQ(OpenCsvLog(path, log, why), LogOpen::Failed);
  EXPECT_FALSE(why.empty());
  std::filesystem::remove(path);
}

// The writer that keeps going: rows wait while the file cannot be written,
// and the name is followed through rotation.
class CsvLogWriter : public CsvLogFile {
 protected:
  std::string RowAt(int minute) {
    return "2026-12-25T01:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) +
           ":00Z,100000,750.0,1000.0,110.9,23.5\n";
  }
  void Queue(CsvLog& log, int minute) { QueueCsvRow(log, 1798160400 + minute * 60, RowAt(minute)); }
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(path + ".d", ignored);
    std::filesystem::remove(path + ".1", ignored);
    CsvLogFile::TearDown();
  }
};

TEST_F(CsvLogWriter, EmptiedUnderTheWriterGetsItsHeaderBeforeTheNextRow) {
  CsvLog log;
  std::string why;
  ASSERT_EQ(OpenCsvLog(path, log, why), LogOpen::Opened) << why;
  Queue(log, 0);
  EXPECT_EQ(FlushCsvLog(log, 0).Written, 1u);
  std::filesystem::resize_file(path, 0);  // copytruncate
  Queue(log, 1);
  EXPECT_EQ(FlushCsvLog(log, 1000).Written, 1u);
  CloseCsvLog(log);
  EXPECT_EQ(Contents(), header + RowAt(1));
}

TEST_F(CsvLogWriter, MovedOrDeletedTheNameGetsAFileOfItsOwn) {
#ifdef _WIN32
  // Wine keeps a deleted file's name until its last handle closes and does
  // not report the deletion as pending, so only the move is tried there.
  const bool cases[] = {false};
#else
  const bool cases[] = {false, true};
#endif
  for (const bool deleted : cases) {
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".1");
    CsvLog log;
    std::string why;
    ASSERT_EQ(OpenCsvLog(path, log, why), LogOpen::Opened) << why;
    Queue(log, 0);
    FlushCsvLog(log, 0);
    // Renaming or deleting a file held open needs delete sharing on Windows.
    if (deleted) {
      ASSERT_TRUE(std::filesystem::remove(path));
    } else {
      std::filesystem::rename(path, path + ".1");
    }
    Queue(log, 1);
    Queue(log, 2);
    const LogFlush flush = FlushCsvLog(log, 1000);
    EXPECT_EQ(flush.Change, LogFlush::None) << flush.Why;
    EXPECT_EQ(flush.Written, 2u);
    CloseCsvLog(log);
    EXPECT_EQ(Contents(), header + RowAt(1) + RowAt(2)) << "deleted " << deleted;
    if (!deleted) {
      EXPECT_EQ(Read(path + ".1"), header + RowAt(0));
    }
  }
}

TEST_F(CsvLogWriter, AReopenRequestCreatesTheFileWithItsHeaderAtOnce) {
  CsvLog log;
  std::string why;
  ASSERT_EQ(OpenCsvLog(path, log, why), LogOpen::Opened) << why;
  std::filesystem::rename(path, path + ".1");
  EXPECT_EQ(FlushCsvLog(log, 0, true).Change, LogFlush::None);
  EXPECT_EQ(Contents(), header);
  CloseCsvLog(log);
}

TEST_F(CsvLogWriter, RowsWaitWhileTheFileCannotBeWrittenAndFollowInOrder) {
  // The log in a folder that goes away and comes back.
  const std::string folder = path + ".d", inside = folder + "/log.csv";
  std::filesystem::create_directory(folder);
  CsvLog log;
  std::string why;
  ASSERT_EQ(OpenCsvLog(inside, log, why), LogOpen::Opened) << why;
  CloseCsvLog(log);
  std::filesystem::remove_all(folder);

  Queue(log, 0);
  const LogFlush failed = FlushCsvLog(log, 1000);
  EXPECT_EQ(failed.Change, LogFlush::Failed);
  EXPECT_FALSE(failed.Why.empty());
  EXPECT_EQ(log.WriteFailures, 1u);
  // Told once; tried again only after the pause, and counted each time.
  Queue(log, 1);
  EXPECT_EQ(FlushCsvLog(log, 2000).Change, LogFlush::None);
  EXPECT_EQ(log.WriteFailures, 1u);
  Queue(log, 2);
  EXPECT_EQ(FlushCsvLog(log, 1000 + CsvLogRetryMs).Change, LogFlush::None);
  EXPECT_EQ(log.WriteFailures, 2u);
  EXPECT_EQ(log.Pending.size(), 3u);

  std::filesystem::create_directory(folder);
  const LogFlush resumed = FlushCsvLog(log, 1000 + 2 * CsvLogRetryMs);
  EXPECT_EQ(resumed.Change, LogFlush::Resumed);
  EXPECT_EQ(resumed.Written, 3u);
  EXPECT_EQ(resumed.Dropped, 0);
  EXPECT_TRUE(log.Pending.empty());
  CloseCsvLog(log);
  EXPECT_EQ(Read(inside), header + RowAt(0) + RowAt(1) + RowAt(2));
}

TEST_F(CsvLogWriter, AtMostADayWaitsAndTheRestIsCounted) {
  CsvLog log;
  log.Path = path + ".d/log.csv";  // a folder that is not there
  const std::int64_t start = 1798160400;
  // A row a minute for a day and an hour: the first hour gives way.
  for (std::int64_t t = start; t <= start + 25 * 3600; t += 60) QueueCsvRow(log, t, "row\n");
  EXPECT_EQ(log.Pending.size(), 24u * 60u);
  EXPECT_EQ(log.Dropped, 61);
  EXPECT_EQ(log.Pending.front().Time, start + 3600 + 60);
}

TEST_F(CsvLogWriter, ManyWritersAtOnceWriteTheHeaderOnce) {
  for (int trial = 0; trial < 5; ++trial) {
    std::filesystem::remove(path);
    std::vector<std::thread> writers;
    for (int i = 0; i < 12; ++i) {
      writers.emplace_back([this, i] {
        CsvLog log;
        std::string why;
        if (OpenCsvLog(path, log, why) != LogOpen::Opened) {
          ADD_FAILURE() << why;
          return;
        }
        QueueCsvRow(log, i, "2026-12-25T01:05:00Z,100000,750.0,1000.0,110.9,23.5\n");
        EXPECT_EQ(FlushCsvLog(log, 0).Written, 1u);
        CloseCsvLog(log);
      });
    }
    for (std::thread& w : writers) w.join();
    const std::string text = Contents();
    EXPECT_EQ(text.rfind(header, 0), 0u) << text;
    EXPECT_EQ(text.find(CsvLogHeader, 1), std::string::npos) << text;
    EXPECT_EQ(text.size(), header.size() + 12 * row.size()) << text;
  }
}

TEST_F(CsvLogWriter, AnEmptyLogWhoseLockIsHeldWaitsForItAndGetsOneHeader) {
  Write("");
  std::string why;
  const FileHandle other = OpenAppendFile(path, why);
  ASSERT_NE(other, NoFile) << why;
  ASSERT_TRUE(LockLogWriters(other));
  CsvLog log;
  EXPECT_EQ(OpenCsvLog(path, log, why), LogOpen::Failed);
  EXPECT_NE(why.find("lock"), std::string::npos) << why;
  Queue(log, 0);
  EXPECT_EQ(FlushCsvLog(log, 0).Change, LogFlush::Failed);
  EXPECT_EQ(Contents(), "");
  UnlockLogWriters(other);
  CloseFile(other);
  EXPECT_EQ(FlushCsvLog(log, CsvLogRetryMs).Change, LogFlush::Resumed);
  CloseCsvLog(log);
  EXPECT_EQ(Contents(), header + RowAt(0));
}

#ifdef _WIN32
// What Excel does to a file: it holds it without sharing.
TEST_F(CsvLogWriter, HeldWithoutSharingTheRowsWaitAndFollow) {
  CsvLog log;
  std::string why;
  ASSERT_EQ(OpenCsvLog(path, log, why), LogOpen::Opened) << why;
  CloseCsvLog(log);
  const std::wstring wide = std::filesystem::path(path).wstring();

  HANDLE held = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Queue(log, 0);
  const LogFlush failed = FlushCsvLog(log, 0);
  EXPECT_EQ(failed.Change, LogFlush::Failed);
  EXPECT_FALSE(failed.Why.empty());  // a sharing violation, in the system's words
  CloseHandle(held);
  EXPECT_EQ(FlushCsvLog(log, CsvLogRetryMs).Change, LogFlush::Resumed);

  CloseCsvLog(log);
  EXPECT_EQ(Contents(), header + RowAt(0));
}
#endif

}  // namespace
