// The reader's platform-free texts, and the CSV log over the platform's own
// file calls (natively and, in the Windows build, under Wine).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cli/csv_log.h"
#include "cli/doctor.h"
#include "cli/metrics.h"
#include "cli/output.h"
#ifndef _WIN32
#include "hid/hid_platform_linux.h"
#endif

namespace {

Reading SampleReading() {
  Reading r;
  r.Status = ReadingStatus::Read;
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

TEST(CliTexts, ValueTextsWithoutAJsonNumberBecomeNull) {
  const struct {
    const char* Text;
    const char* Json;
  } cases[] = {{"750.0", "750.0"}, {"-0.0", "-0.0"},      {"NaN", "null"}, {"+Infinity", "null"},
               {"-Infinity", "null"}, {"", "null"}, {"1-2", "null"}};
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
    BarometerAccess access;
    access.Refusal = c.Refusal;
    access.Node = "/dev/hidraw7";
    access.RuleFolder = c.Refusal == AccessRefusal::NoRule ? "" : "/etc/udev/rules.d";
    access.Mode = 0600;
    EXPECT_EQ(CannotOpenText(access), c.Expected);
  }
}
#endif

TEST(CliTexts, ListenAddresses) {
  const struct {
    const char* Text;
    bool Valid;
    const char* Host;
    int Port;
  } cases[] = {
      {"9100", true, "127.0.0.1", 9100},       {":9100", true, "127.0.0.1", 9100},
      {"0.0.0.0:80", true, "0.0.0.0", 80},     {"[::1]:9100", true, "::1", 9100},
      {"localhost:65535", true, "localhost", 65535},
      {"", false, "", 0},                      {"host:", false, "", 0},
      {"host:0", false, "", 0},                {"host:65536", false, "", 0},
      {"::1:9100", false, "", 0},              {"host:91x0", false, "", 0},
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

class CsvLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (std::filesystem::temp_directory_path() /
            ("cli_core_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".csv"))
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
    opened = OpenCsvLog(path, log, why);
    if (opened) {
      EXPECT_TRUE(AppendCsvRow(log, CsvRow(SampleReading(), 1798160700), why)) << why;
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

TEST_F(CsvLogFile, AnotherFileIsRefusedAndLeftAsItWas) {
  const char* others[] = {
      "date,value\n1,2\n",
      "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m\n",
      "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c,extra\n",
      "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c",
      "\n",
  };
  for (const char* other : others) {
    Write(other);
    bool opened = true;
    const std::string why = AppendOneRow(opened);
    EXPECT_FALSE(opened) << other;
    EXPECT_NE(why.find("not a log of this program"), std::string::npos) << why;
    EXPECT_EQ(Contents(), other);
  }
}

TEST_F(CsvLogFile, AFolderIsRefused) {
  std::filesystem::create_directory(path);
  CsvLog log;
  std::string why;
  EXPECT_FALSE(OpenCsvLog(path, log, why));
  EXPECT_FALSE(why.empty());
  std::filesystem::remove(path);
}

}  // namespace
