// The log as the reader and the window hold it, over real files: what its
// listener is told as the file fails, comes back, is asked to be reopened or
// ends inside a line, and what closing writes.
#include "log/reading_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/log/log_test_support.h"
#include "tests/log/logged_reading.h"

namespace {

namespace fs = std::filesystem;

using plot_test::Header;
// The pause between tries of a log that cannot be written, as the reader's
// message tells it ("tried again every 5 s").
constexpr std::int64_t RetryMs = 5000;
// 2026-12-25T01:00:00Z, when the rows of these tests start.
constexpr std::int64_t Start = 1798160400;

// The row of the reading every row of these tests holds
// (LoggedReading), at a minute past 01:00.
std::string RowAt(int minute) {
  return "2026-12-25T01:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) +
         ":00Z,100000,750.0,1000.0,110.9,23.5\n";
}

// What the listener heard, reduced to what a case expects.
struct Heard {
  LogChange Change;
  bool HasWhy;
  std::int64_t RetryMs;
  std::size_t Written;
  std::int64_t Dropped;
  std::int64_t Time;
  bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Heard& h) {
  const char* what = h.Change == LogChange::Failed    ? "Failed"
                     : h.Change == LogChange::Resumed ? "Resumed"
                                                      : "CutLineDropped";
  return out << what << (h.HasWhy ? " (why)" : "") << " retry " << h.RetryMs << " written " << h.Written << " dropped "
             << h.Dropped << " at " << h.Time;
}

// One step of a case, in the order the front ends take them.
struct Step {
  enum Kind {
    Row,         // a reading's row, `at` minutes after Start
    Tend,        // the log tended at `at` milliseconds
    TendReopen,  // the same, asked to reopen (SIGHUP)
    MakeFolder,  // the log's folder comes (back)
    RotateAway,  // the log is renamed away, as logrotate does
    Close,       // the last try and the close at `at` ms; `unwritten` rows left
  } Kind;
  std::int64_t At = 0;
  std::size_t Unwritten = 0;
};

class ReadingLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock in the name keeps two builds running this test at once apart.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    folder = fs::temp_directory_path() /
             ("reading_log_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
              std::to_string(stamp));
    path = (folder / "log.csv").string();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  std::string Contents() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void Write(const std::string& text) const {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  LogListener Recorder() {
    return [this](const LogNews& news) {
      EXPECT_EQ(news.Path, path);
      heard.push_back(
          {news.Change, !FailureText(news.Why).empty(), news.RetryMs, news.Written, news.Dropped, news.Time});
    };
  }
  // Runs the steps on `log`; a tending's unix seconds are its milliseconds'.
  void Run(ReadingLog& log, const std::vector<Step>& steps, const char* name) {
    for (const Step& s : steps) {
      switch (s.Kind) {
        case Step::Row: AddLogReading(log, LoggedReading(), Start + s.At * 60); break;
        case Step::Tend: TendReadingLog(log, s.At, s.At / 1000); break;
        case Step::TendReopen: TendReadingLog(log, s.At, s.At / 1000, true); break;
        case Step::MakeFolder: fs::create_directories(folder); break;
        case Step::RotateAway: fs::rename(path, path + ".1"); break;
        case Step::Close:
          EXPECT_EQ(CloseReadingLog(log, s.At), s.Unwritten) << name;
          EXPECT_TRUE(log == nullptr) << name;
          break;
      }
    }
  }

  fs::path folder;
  std::string path;
  std::vector<Heard> heard;
};

TEST_F(ReadingLogTest, TellsEachChangeOnce) {
  constexpr std::int64_t Retry = RetryMs;
  using S = Step;
  const struct {
    const char* name;
    bool folderAtOpen;
    ReadingLogOpen opened;
    std::vector<Step> steps;
    std::vector<Heard> told;
    std::string file;  // what the log holds at the end
  } cases[] = {
      {"open fails: failed once, however often it is tried",
       false,
       ReadingLogOpen::Failed,
       {{S::Row, 0},
        {S::Tend, 1000},
        {S::Row, 1},
        {S::Tend, 2000},
        {S::Tend, 1000 + Retry},
        {S::Tend, 1000 + 3 * Retry}},
       {{LogChange::Failed, true, Retry, 0, 0, 1}},
       ""},
      {"nothing waiting: an open that failed is not told until a row comes",
       false,
       ReadingLogOpen::Failed,
       {{S::Tend, 1000}, {S::Tend, 1000 + Retry}},
       {},
       ""},
      {"write resumes: the rows from memory in order",
       false,
       ReadingLogOpen::Failed,
       {{S::Row, 0},
        {S::Tend, 1000},
        {S::Row, 1},
        {S::MakeFolder},
        {S::Tend, 2000},
        {S::Row, 2},
        {S::Tend, 1000 + Retry}},
       {{LogChange::Failed, true, Retry, 0, 0, 1}, {LogChange::Resumed, false, 0, 3, 0, 6}},
       std::string(Header) + RowAt(0) + RowAt(1) + RowAt(2)},
      {"write resumes after a day and more: the rows given up are counted",
       false,
       ReadingLogOpen::Failed,
       {{S::Row, 0},
        {S::Tend, 1000},
        {S::Row, 1},
        {S::Row, 2},
        {S::Row, 24 * 60 + 1},
        {S::MakeFolder},
        {S::Tend, 1000 + Retry}},
       // The rows of 01:00 and 01:01 are a day or more before the last one,
       // at 01:01 the next day: two given up.
       {{LogChange::Failed, true, Retry, 0, 0, 1}, {LogChange::Resumed, false, 0, 2, 2, 6}},
       std::string(Header) + RowAt(2) + "2026-12-26T01:01:00Z,100000,750.0,1000.0,110.9,23.5\n"},
      {"reopen request: a failed open is tried and told at once, with no row waiting",
       false,
       ReadingLogOpen::Failed,
       {{S::TendReopen, 1000}},
       {{LogChange::Failed, true, Retry, 0, 0, 1}},
       ""},
      {"reopen request: tried within the retry's pause",
       false,
       ReadingLogOpen::Failed,
       {{S::Row, 0}, {S::Tend, 1000}, {S::MakeFolder}, {S::Tend, 2000}, {S::TendReopen, 3000}},
       {{LogChange::Failed, true, Retry, 0, 0, 1}, {LogChange::Resumed, false, 0, 1, 0, 3}},
       std::string(Header) + RowAt(0)},
      {"reopen request: a log rotated away gets a file and header again, with no row waiting",
       true,
       ReadingLogOpen::Opened,
       {{S::Row, 0}, {S::Tend, 1000}, {S::RotateAway}, {S::Tend, 2000}, {S::TendReopen, 3000}},
       {},
       Header},
      {"rotated away: the next row goes to a file of the name's own",
       true,
       ReadingLogOpen::Opened,
       {{S::Row, 0}, {S::Tend, 1000}, {S::RotateAway}, {S::Row, 1}, {S::Tend, 2000}},
       {},
       std::string(Header) + RowAt(1)},
      {"close: the last try at once, within the retry's pause",
       false,
       ReadingLogOpen::Failed,
       {{S::Row, 0}, {S::Tend, 1000}, {S::MakeFolder}, {S::Row, 1}, {S::Tend, 2000}, {S::Close, 2000, 0}},
       {{LogChange::Failed, true, Retry, 0, 0, 1}},
       std::string(Header) + RowAt(0) + RowAt(1)},
      {"close: what cannot be written is counted, and not told",
       false,
       ReadingLogOpen::Failed,
       {{S::Row, 0}, {S::Row, 1}, {S::Close, 1000, 2}},
       {},
       ""},
      {"close: rows written are in the file",
       true,
       ReadingLogOpen::Opened,
       {{S::Row, 0}, {S::Tend, 1000}, {S::Row, 1}, {S::Close, 1500, 0}},
       {},
       std::string(Header) + RowAt(0) + RowAt(1)},
  };
  for (const auto& c : cases) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (c.folderAtOpen) fs::create_directories(folder);
    heard.clear();
    ReadingLog log;
    Failure why;
    EXPECT_EQ(OpenReadingLog(path, Recorder(), log, why), c.opened) << c.name << ": " << FailureText(why);
    EXPECT_TRUE(log != nullptr) << c.name;
    EXPECT_TRUE(heard.empty()) << c.name << ": the open tells nothing";
    Run(log, c.steps, c.name);
    log.reset();
    EXPECT_EQ(heard, c.told) << c.name;
    EXPECT_EQ(Contents(), c.file) << c.name;
  }
}

TEST_F(ReadingLogTest, ALineTheFileEndsInsideIsDroppedAndToldOnce) {
  fs::create_directories(folder);
  Write(std::string(Header) + RowAt(0) + "2026-12-25T01:01:00Z,100000,750.0,1000.0,110.9,2");
  ReadingLog log;
  Failure why;
  ASSERT_EQ(OpenReadingLog(path, Recorder(), log, why), ReadingLogOpen::Opened) << FailureText(why);
  AddLogReading(log, LoggedReading(), Start + 120);
  TendReadingLog(log, 1000, 7);
  AddLogReading(log, LoggedReading(), Start + 180);
  TendReadingLog(log, 2000, 8);
  log.reset();
  EXPECT_EQ(heard, (std::vector<Heard>{{LogChange::CutLineDropped, false, 0, 0, 0, 7}}));
  EXPECT_EQ(Contents(), std::string(Header) + RowAt(0) + RowAt(2) + RowAt(3));
}

TEST_F(ReadingLogTest, AnotherProgramsFileIsNeverHeldNorWritten) {
  fs::create_directories(folder);
  const std::string foreign = "name,amount\nbread,2\n";
  Write(foreign);
  ReadingLog log;
  Failure why;
  EXPECT_EQ(OpenReadingLog(path, Recorder(), log, why), ReadingLogOpen::Foreign);
  EXPECT_NE(FailureText(why).find("not a log of this program"), std::string::npos) << FailureText(why);
  EXPECT_TRUE(log == nullptr);
  // A log not held takes nothing and tells nothing.
  AddLogReading(log, LoggedReading(), Start);
  TendReadingLog(log, 1000, 1, true);
  EXPECT_EQ(CloseReadingLog(log, 2000), 0u);
  EXPECT_EQ(CountsOf(log).Pending, 0u);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(Contents(), foreign);
}

TEST_F(ReadingLogTest, TheCountsFollowTheRowsWaitingAndTheFailures) {
  ReadingLog log;
  Failure why;
  ASSERT_EQ(OpenReadingLog(path, nullptr, log, why), ReadingLogOpen::Failed);
  AddLogReading(log, LoggedReading(), Start);
  AddLogReading(log, LoggedReading(), Start + 60);
  EXPECT_EQ(CountsOf(log).Pending, 2u);
  EXPECT_EQ(CountsOf(log).WriteFailures, 0u) << "the first open is not a write";
  TendReadingLog(log, 1000, 1);
  EXPECT_EQ(CountsOf(log).WriteFailures, 1u);
  fs::create_directories(folder);
  TendReadingLog(log, 1000 + RetryMs, 6);
  EXPECT_EQ(CountsOf(log).Pending, 0u);
  EXPECT_EQ(CountsOf(log).WriteFailures, 1u);
}

// Dropped without closing, the log writes nothing more: what waits is given
// up, as read does after its one try.
TEST_F(ReadingLogTest, LettingGoWritesNothingMore) {
  ReadingLog log;
  Failure why;
  ASSERT_EQ(OpenReadingLog(path, Recorder(), log, why), ReadingLogOpen::Failed);
  AddLogReading(log, LoggedReading(), Start);
  TendReadingLog(log, 1000, 1);
  fs::create_directories(folder);
  log.reset();
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
