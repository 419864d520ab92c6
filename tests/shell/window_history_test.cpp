// What the window adds with --log, over a scripted barometer and a window
// that only notes what it is told: the rows of the log, the tooltip with the
// 3-hour change, the options and the barograph's picture.
#include "shell/window_history.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "system/system.h"
#include "monitor/poll.h"
#include "monitor/texts.h"
#include "shell/barograph_drawing.h"
#include "shell/window_options.h"
#include "tests/log/log_test_support.h"
#include "tests/tip_names.h"

namespace {

namespace fs = std::filesystem;

// --- a scripted barometer: present, and reading the pascals given ------------

std::int32_t Pascals = 99000;
bool Present = true;

std::int32_t IsPresent(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return Present ? 1 : 0; }
HidDeviceHandle Open(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return &Pascals; }
std::int32_t ReadReport(HidDeviceHandle, std::uint8_t* buffer, std::int32_t length) {
  if (length < 9) return 0;
  const std::uint32_t p = static_cast<std::uint32_t>(Pascals);
  // -5.3 degrees, then the pressure, little-endian.
  const std::uint8_t report[9] = {0,
                                  0xCB,
                                  0xFF,
                                  static_cast<std::uint8_t>(p),
                                  static_cast<std::uint8_t>(p >> 8),
                                  static_cast<std::uint8_t>(p >> 16),
                                  static_cast<std::uint8_t>(p >> 24),
                                  0,
                                  0};
  for (int i = 0; i < 9; ++i) buffer[i] = report[i];
  return 1;
}
std::int32_t Close(HidDeviceHandle) { return 1; }
const DeviceAccess Barometer = {IsPresent, Open, ReadReport, Close};

// --- a window that notes the tooltips it is given ---------------------------

std::vector<std::string> Tooltips;
// And the state each told.
std::vector<std::string> TooltipTips;
void NoValue(std::int32_t, const UiChar*) {}
void NoIcon(std::int32_t) {}
void NoteTooltip(StatusTip tip, const UiChar* text) {
  Tooltips.push_back(Utf8FromUi(text));
  TooltipTips.push_back(TipName(tip));
}
const MonitorDisplay Window = {NoValue, NoIcon, NoteTooltip};

std::string Utf8(const UiString& text) { return Utf8FromUi(text.c_str()); }
UiString Ui(const fs::path& path) {
#ifdef _WIN32
  return path.wstring();
#else
  return path.string();
#endif
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::vector<std::string> Lines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

constexpr char Header[] = "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c";

void WriteFallingLog(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << plot_test::FallingLogText(Now());
}

class WindowHistory : public testing::Test {
 protected:
  void SetUp() override {
    Folder = fs::temp_directory_path() / ("window-history-" + std::to_string(Now()) + "-" +
                                          testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    Tooltips.clear();
    TooltipTips.clear();
    Pascals = 99000;
    Present = true;
  }
  void TearDown() override {
    StopWindowHistory();
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }
  // Starts the history as the window's main does, and the poll over it.
  void Start(const WindowOptions& options) { StartMonitor(Barometer, StartWindowHistory(options, Window)); }

  fs::path Folder;
};

TEST(ThreeHourTooltip, AmountSignAndWordsInRussian) {
  struct Case {
    ThreeHourTendency Change;
    const char* Shown;
  };
  const Case cases[] = {
      {{true, -24, -240.0, 7, TendencyWord::Falling}, "Облачно · за 3 ч: −2.4 гПа, падает"},
      {{true, 12, 120.0, 2, TendencyWord::RisingSlowly}, "Облачно · за 3 ч: +1.2 гПа, медленно растёт"},
      {{true, 0, 4.0, 4, TendencyWord::Steady}, "Облачно · за 3 ч: 0.0 гПа, без изменений"},
      {{true, 0, -4.0, 4, TendencyWord::Steady}, "Облачно · за 3 ч: 0.0 гПа, без изменений"},
      {{true, -38, -380.0, 7, TendencyWord::FallingQuickly}, "Облачно · за 3 ч: −3.8 гПа, быстро падает"},
      {{true, 71, 710.0, 2, TendencyWord::RisingVeryRapidly}, "Облачно · за 3 ч: +7.1 гПа, очень быстро растёт"},
      {{true, 6, 60.0, 0, TendencyWord::NowRising}, "Облачно · за 3 ч: +0.6 гПа, теперь растёт"},
      {{true, -6, -60.0, 5, TendencyWord::NowFalling}, "Облачно · за 3 ч: −0.6 гПа, теперь падает"},
      // Without a word the amount stands alone.
      {{true, 20, 200.0, -1, TendencyWord::Unknown}, "Облачно · за 3 ч: +2.0 гПа"},
      {{}, "Облачно · за 3 ч: пока нет данных"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(ThreeHourTooltip(StatusTipText(StatusTip::Cloudy), c.Change)), c.Shown);
}

TEST(WindowOptionsTest, LogPathBecomesAbsoluteAndComesBackAsArguments) {
  WindowOptions options;
  ASSERT_TRUE(ParseWindowOptions({UI_TEXT("--log"), UI_TEXT("barometer.csv")}, options));
  const fs::path log(options.LogPath);
  EXPECT_TRUE(log.is_absolute());
  EXPECT_EQ(log, fs::absolute("barometer.csv"));
  const std::vector<UiString> again = WindowOptionArguments(options);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0], UI_TEXT("--log"));
  EXPECT_EQ(again[1], options.LogPath);
}

TEST(WindowOptionsTest, NoneUnknownOrWithoutValue) {
  WindowOptions options;
  EXPECT_TRUE(ParseWindowOptions({}, options));
  EXPECT_TRUE(options.LogPath.empty());
  EXPECT_TRUE(WindowOptionArguments(options).empty());
  const std::vector<std::vector<UiString>> refused = {
      {UI_TEXT("--log")}, {UI_TEXT("--log"), UI_TEXT("")}, {UI_TEXT("--verbose")}, {UI_TEXT("barometer.csv")}};
  for (const std::vector<UiString>& arguments : refused) {
    WindowOptions untouched;
    untouched.LogPath = UI_TEXT("kept");
    EXPECT_FALSE(ParseWindowOptions(arguments, untouched));
    EXPECT_EQ(untouched.LogPath, UI_TEXT("kept"));
  }
}

TEST(WindowOptionsTest, ElevationIsCheckedAppliedAndCarriedIntoTheLoginEntry) {
  Failure failed;
  EXPECT_FALSE(ApplyWindowOptions({UI_TEXT("--elevation"), UI_TEXT("9001")}, failed));
  EXPECT_NE(failed.Why.find("--elevation takes metres from -500 to 9000"), std::string::npos) << failed.Why;
  EXPECT_FALSE(ApplyWindowOptions({UI_TEXT("--colour"), UI_TEXT("red")}, failed));
  EXPECT_NE(failed.Why.find("usage: [--log FILE.csv] [--elevation METRES]"), std::string::npos) << failed.Why;
  ASSERT_TRUE(ApplyWindowOptions({UI_TEXT("--elevation"), UI_TEXT("300"), UI_TEXT("--log"), UI_TEXT("b.csv")}, failed));
  const std::vector<UiString> again = WindowOptionArguments(StartOptions);
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(again[0], UI_TEXT("--log"));
  EXPECT_EQ(again[2], UI_TEXT("--elevation"));
  EXPECT_EQ(again[3], UI_TEXT("300"));
  ShowSeaLevelPressure(std::nullopt);
  StartOptions = {};
}

TEST_F(WindowHistory, WithoutLogTheWindowIsToldWhatItIsToldAlwaysAndNothingIsWritten) {
  const MonitorDisplay& display = StartWindowHistory(WindowOptions{}, Window);
  EXPECT_EQ(&display, &Window);
  EXPECT_EQ(MeasurementShown, nullptr);
  StartMonitor(Barometer, display);
  PollDevice();
  PollDevice();
  // Every text the poll gives goes straight to the window, as specified.
  EXPECT_EQ(Tooltips, (std::vector<std::string>{"Устройство подключено", "Облачно"}));
  EXPECT_TRUE(fs::is_empty(Folder));
}

TEST_F(WindowHistory, EachReadingIsARowAndTheTooltipChangesOnlyWithItsText) {
  WindowOptions options;
  // The folder is made when missing.
  const fs::path log = Folder / "state" / "usb-barometer" / "barometer.csv";
  options.LogPath = Ui(log);
  Start(options);
  PollDevice();
  PollDevice();
  Pascals = 99001;  // the same texts on screen, another row
  PollDevice();
  // No weather text without its 3-hour part ever reached the screen.
  EXPECT_EQ(Tooltips, (std::vector<std::string>{"Устройство подключено", "Облачно · за 3 ч: пока нет данных"}));

  Present = false;
  PollDevice();
  Present = true;
  PollDevice();
  EXPECT_EQ(Tooltips, (std::vector<std::string>{"Устройство подключено", "Облачно · за 3 ч: пока нет данных",
                                                "Устройство не подключено", "Устройство подключено",
                                                "Облачно · за 3 ч: пока нет данных"}));
  // The weather's state goes with its text and the change.
  EXPECT_EQ(TooltipTips, (std::vector<std::string>{"connected", "cloudy", "disconnected", "connected", "cloudy"}));
  StopWindowHistory();

  const std::vector<std::string> lines = Lines(log);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], Header);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string values = lines[i].substr(lines[i].find(','));
    EXPECT_EQ(values, i >= 3 ? ",99001,742.5,990.0,195.3,-5.3" : ",99000,742.5,990.0,195.4,-5.3") << lines[i];
  }
}

// The reader's writer keeps the window's log too: a log moved away by a
// rotation is made afresh under its name, with its header.
TEST_F(WindowHistory, ARotatedLogStartsAfreshUnderItsName) {
  const fs::path log = Folder / "barometer.csv";
  WindowOptions options;
  options.LogPath = Ui(log);
  Start(options);
  PollDevice();
  PollDevice();
  fs::rename(log, Folder / "barometer.csv.1");
  PollDevice();
  StopWindowHistory();
  EXPECT_EQ(Lines(Folder / "barometer.csv.1").size(), 3u);
  const std::vector<std::string> fresh = Lines(log);
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0], Header);
}

// At sea level the window shows the reduced pressure and says so; the log
// keeps what the barometer measured.
TEST_F(WindowHistory, WithAnElevationTheLogKeepsTheMeasuredPressure) {
  const fs::path log = Folder / "barometer.csv";
  Failure failed;
  ASSERT_TRUE(ApplyWindowOptions({UI_TEXT("--elevation"), UI_TEXT("300"), UI_TEXT("--log"), Ui(log)}, failed));
  Start(StartOptions);
  Pascals = 98000;
  PollDevice();
  ShowSeaLevelPressure(std::nullopt);
  StopWindowHistory();
  StartOptions = {};
  EXPECT_EQ(Tooltips, (std::vector<std::string>{"Устройство подключено",
                                                "Малооблачно (давление на уровне моря) · за 3 ч: пока нет данных"}));
  const std::vector<std::string> lines = Lines(log);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(lines[1].find(',')), ",98000,735.0,980.0,280.6,-5.3");
}

TEST_F(WindowHistory, TooltipCarriesTheChangeOfTheLastThreeHours) {
  const fs::path log = Folder / "barometer.csv";
  WriteFallingLog(log);
  const std::size_t before = Lines(log).size();
  WindowOptions options;
  options.LogPath = Ui(log);
  Start(options);
  PollDevice();
  ASSERT_EQ(Tooltips.size(), 2u);
  EXPECT_EQ(Tooltips[1], "Облачно · за 3 ч: −1.2 гПа, медленно падает");
  // The pressure climbs back: the next reading's row changes the text.
  Pascals = 99300;
  for (int i = 0; i < 3 && Tooltips.size() == 2; ++i) PollDevice();
  ASSERT_EQ(Tooltips.size(), 3u);
  EXPECT_NE(Tooltips[2].find("Облачно · за 3 ч: "), std::string::npos) << Tooltips[2];
  EXPECT_NE(Tooltips[2], Tooltips[1]);
  StopWindowHistory();
  EXPECT_GT(Lines(log).size(), before);
}

// The falling log as a spreadsheet on Windows saves it (whole degrees, CRLF),
// with junk among its rows and its last line cut by a crash: the window
// shows the same change, and what its history skipped goes to stderr once.
TEST_F(WindowHistory, SkippedRowsAreToldOnStderrAndTheChangeIsTheSame) {
  const fs::path log = Folder / "barometer.csv";
  const std::int64_t now = Now();
  std::string saved;
  std::istringstream falling(plot_test::FallingLogText(now));
  for (std::string line; std::getline(falling, line);) {
    if (line.ends_with(",-5.3")) line.replace(line.size() - 4, 4, "5");
    saved += line + "\r\n";
    if (line == Header) saved += "hello,,,,,\r\n,,,,,\r\n";  // lines 2 and 3
  }
  // Taken as a row, it would pull the change down by 90 hPa.
  const std::string cut = plot_test::TimeText(now - 10) + ",90000,675.0,900.0,988.0,2";
  std::ofstream(log, std::ios::binary) << saved + cut;
  WindowOptions options;
  options.LogPath = Ui(log);
  testing::internal::CaptureStderr();
  Start(options);
  const std::string told = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  PollDevice();
  PollDevice();
  StopWindowHistory();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "told once";
#ifdef _WIN32
  const std::string name = "UsbBarometer: ";
#else
  const std::string name = "usb-barometer: ";
#endif
  EXPECT_EQ(told, name + "skipped 3 rows of " + Utf8(Ui(log)) +
                      ": 2 that are not log rows (the first on line 2) and 1 cut short at the end of the file\n");
  ASSERT_EQ(Tooltips.size(), 2u);
  EXPECT_EQ(Tooltips[1], "Облачно · за 3 ч: −1.2 гПа, медленно падает");
  // The cut line is gone; the window's rows follow on lines of their own.
  const std::string after = Content(log);
  EXPECT_EQ(after.find(cut), std::string::npos);
  EXPECT_EQ(after.rfind(saved, 0), 0u);
  const std::vector<std::string> lines = Lines(log);
  EXPECT_EQ(lines.back().substr(lines.back().find(',')), ",99000,742.5,990.0,195.4,-5.3");
}

TEST_F(WindowHistory, ALogWithoutSkippedRowsSaysNothing) {
  const fs::path log = Folder / "barometer.csv";
  WriteFallingLog(log);
  WindowOptions options;
  options.LogPath = Ui(log);
  testing::internal::CaptureStderr();
  Start(options);
  PollDevice();
  StopWindowHistory();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(WindowHistory, ALogOfAnotherProgramIsLeftAloneAndTheWindowGoesOn) {
  const fs::path log = Folder / "other.csv";
  std::ofstream(log, std::ios::binary) << "name,value\nx,1\n";
  WindowOptions options;
  options.LogPath = Ui(log);
  Start(options);
  PollDevice();
  PollDevice();
  StopWindowHistory();
  EXPECT_EQ(Content(log), "name,value\nx,1\n");
  EXPECT_EQ(Tooltips, (std::vector<std::string>{"Устройство подключено", "Облачно · за 3 ч: пока нет данных"}));
}

TEST_F(WindowHistory, BarographOfTheLogAndOfAnEmptyOne) {
  const fs::path log = Folder / "barometer.csv";
  WriteFallingLog(log);
  const fs::path picture = Folder / "barograph.svg";
  ASSERT_TRUE(WriteBarograph(Utf8(Ui(log)), Utf8(Ui(picture))));
  const std::string drawn = Content(picture);
  EXPECT_EQ(drawn.rfind("<svg", 0) == 0 || drawn.rfind("<?xml", 0) == 0, true) << drawn.substr(0, 80);
  EXPECT_NE(drawn.find("last 72 h"), std::string::npos);
  EXPECT_NE(drawn.find("-1.2 hPa"), std::string::npos);
  EXPECT_EQ(drawn.find("No readings in the log"), std::string::npos);

  const fs::path empty = Folder / "empty.csv";
  std::ofstream(empty, std::ios::binary) << Header << '\n';
  ASSERT_TRUE(WriteBarograph(Utf8(Ui(empty)), Utf8(Ui(picture))));
  EXPECT_NE(Content(picture).find("No readings in the log"), std::string::npos);

  // What went wrong is told on stderr in the window's own name, not the reader's.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteBarograph(Utf8(Ui(Folder / "missing.csv")), Utf8(Ui(Folder / "missing.svg"))));
  const std::string told = testing::internal::GetCapturedStderr();
#ifdef _WIN32
  const std::string name = "UsbBarometer: ";
#else
  const std::string name = "usb-barometer: ";
#endif
  EXPECT_EQ(told.rfind(name + "cannot open " + Utf8(Ui(Folder / "missing.csv")) + ": ", 0), 0u) << told;

  // With the window's elevation the barograph is of sea-level pressure too.
  ASSERT_TRUE(WriteBarograph(Utf8(Ui(log)), Utf8(Ui(picture)), "300"));
  EXPECT_NE(Content(picture).find("sea level"), std::string::npos);
  EXPECT_EQ(drawn.find("sea level"), std::string::npos);
}

// --- the barograph drawn beside the poll -------------------------------------

std::mutex DrawingLock;
std::condition_variable DrawingChanged;
bool DrawingLetGo = false;

// Holds the drawing until the test lets it go, as a year's log would.
bool HeldDrawing(const BarographRequest&) {
  std::unique_lock<std::mutex> hold(DrawingLock);
  return DrawingChanged.wait_for(hold, std::chrono::seconds(10), [] { return DrawingLetGo; });
}

TEST_F(WindowHistory, EveryReadingIsLoggedWhileTheBarographIsDrawn) {
  const fs::path log = Folder / "barometer.csv";
  WindowOptions options;
  options.LogPath = Ui(log);
  Start(options);
  DrawingLetGo = false;
  SetBarographDrawer(HeldDrawing);
  ASSERT_TRUE(StartBarographDrawing({Utf8(Ui(log)), Utf8(Ui(Folder / "barograph.png")), ""}, nullptr));
  for (int i = 0; i < 5; ++i) PollDevice();
  // The drawing still holds, and every reading has its row.
  EXPECT_EQ(TakeBarographOutcome(), BarographOutcome::Drawing);
  EXPECT_EQ(Lines(log).size(), 6u);
  {
    const std::lock_guard<std::mutex> hold(DrawingLock);
    DrawingLetGo = true;
  }
  DrawingChanged.notify_all();
  StopBarographDrawing();
  EXPECT_EQ(TakeBarographOutcome(), BarographOutcome::Drawn);
  SetBarographDrawer(nullptr);
}

// --- the warning of a fast fall ---------------------------------------------

std::vector<std::string> Warnings;
void NoteWarning(const UiChar* title, const UiChar* text) {
  Warnings.push_back(Utf8FromUi(title) + " | " + Utf8FromUi(text));
}

// 995 hPa until three and a half hours ago, 990 hPa for the last half hour:
// the change over three hours is exactly -5.0 hPa.
void WriteSteepFallLog(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << Header << '\n';
  const std::int64_t now = Now();
  for (std::int64_t t = now - 4 * 3600; t < now - 30; t += 60) out << plot_test::Row(t, t < now - 1800 ? 99500 : 99000);
}

TEST_F(WindowHistory, AFastFallIsToldOnceUntilItEasesAndNotAtAllWhenTurnedOff) {
  const fs::path log = Folder / "barometer.csv";
  WriteSteepFallLog(log);
  Warnings.clear();
  ShowFallWarning = NoteWarning;
  WindowOptions options;
  options.LogPath = Ui(log);
  Start(options);
  Pascals = 99000;
  for (int i = 0; i < 5; ++i) PollDevice();
  EXPECT_EQ(Warnings, std::vector<std::string>{"Давление быстро падает | За 3 ч: −5.0 гПа (−3.8 мм рт. ст.)"});
  // The pressure steadies: the minute's mean rises, the fall eases, and a new
  // fall warns again.
  Pascals = 99500;
  for (int i = 0; i < 100; ++i) PollDevice();
  EXPECT_EQ(Warnings.size(), 1u);
  Pascals = 98900;
  for (int i = 0; i < 400 && Warnings.size() < 2; ++i) PollDevice();
  EXPECT_EQ(Warnings.size(), 2u) << "a second fall was not told";
  StopWindowHistory();

  // Turned off, the same fall tells nothing.
  WriteSteepFallLog(log);
  Warnings.clear();
  options.FallWarning = UI_TEXT("off");
  Start(options);
  for (int i = 0; i < 5; ++i) PollDevice();
  EXPECT_TRUE(Warnings.empty());
  StopWindowHistory();
  ShowFallWarning = nullptr;
}

TEST(WindowOptionsTest, PressureOffsetIsCheckedAndCarriedIntoTheLoginEntry) {
  Failure failed;
  EXPECT_TRUE(ApplyWindowOptions({UI_TEXT("--pressure-offset"), UI_TEXT("-1.25")}, failed)) << failed.Why;
  EXPECT_EQ(WindowOptionArguments(StartOptions),
            (std::vector<UiString>{UI_TEXT("--pressure-offset"), UI_TEXT("-1.25")}));
  for (const UiChar* bad : {UI_TEXT("abc"), UI_TEXT("1e9"), UI_TEXT("nan"), UI_TEXT("50.5"), UI_TEXT("0.001")}) {
    EXPECT_FALSE(ApplyWindowOptions({UI_TEXT("--pressure-offset"), bad}, failed));
    EXPECT_EQ(failed.Why.rfind("--pressure-offset takes hPa from -50 to 50, with at most two decimals, not \"", 0), 0u) << failed.Why;
  }
  SetPressureOffset(0);
  StartOptions = WindowOptions{};
}

TEST(WindowOptionsTest, FallWarningTakesAFallInHectopascalsOrOff) {
  Failure failed;
  for (const UiChar* good : {UI_TEXT("2.5"), UI_TEXT("off"), UI_TEXT("5")}) {
    EXPECT_TRUE(ApplyWindowOptions({UI_TEXT("--fall-warning"), good}, failed)) << failed.Why;
    EXPECT_EQ(StartOptions.FallWarning, good);
  }
  // Carried into the login entry as given.
  EXPECT_EQ(WindowOptionArguments(StartOptions), (std::vector<UiString>{UI_TEXT("--fall-warning"), UI_TEXT("5")}));
  for (const UiChar* bad : {UI_TEXT("abc"), UI_TEXT("0"), UI_TEXT("-3"), UI_TEXT("nan"), UI_TEXT("51")}) {
    EXPECT_FALSE(ApplyWindowOptions({UI_TEXT("--fall-warning"), bad}, failed));
    EXPECT_EQ(failed.Why.rfind("--fall-warning takes a fall in hPa from 0.1 to 50.0 or off, not \"", 0), 0u) << failed.Why;
  }
  StartOptions = WindowOptions{};
}

}  // namespace
