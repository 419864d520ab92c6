// The CSV log's writer over the platform's own file calls (natively and, in
// the Windows build, under Wine): the header, rows that wait while the file
// cannot be written, rotation, and several writers at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "log/csv_log.h"
#include "log/log_file.h"
#include "log/log_format.h"

namespace {

class CsvLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock in the name keeps two builds running this test at once apart.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path = (std::filesystem::temp_directory_path() /
            ("csv_log_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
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
    Failure why;
    opened = OpenCsvLog(path, log, why) == LogOpen::Opened;
    if (opened) {
      QueueCsvRow(log, 1798160700, row);
      const LogFlush flush = FlushCsvLog(log, 0);
      EXPECT_EQ(flush.Change, LogFlush::None) << FailureText(flush.Why);
      EXPECT_EQ(flush.Written, 1u);
      EXPECT_TRUE(SyncCsvLog(log));
      CloseCsvLog(log);
    }
    return FailureText(why);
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

TEST_F(CsvLogFile, ExistingRowsStayAndALastLineCutShortGoesBeforeTheNextRow) {
  const std::string whole = "2026-12-24T00:00:00Z,99000,742.5,990.0,194.3,20.0\n";
  // The longest line the reader may take as a row, and one byte more.
  const std::string longest(160, '7'), longer(161, '7');
  const struct {
    const char* name;
    std::string before, after;
    bool dropped;
  } cases[] = {
      {"whole rows", whole, whole, false},
      {"no rows", "", "", false},
      // Closed, the rest would read as a row of 2 degrees: it is dropped.
      {"a row cut inside its temperature", whole + "2026-12-24T00:01:00Z,99000,742.5,990.0,194.3,2", whole, true},
      {"a row cut inside its time", whole + "2026-12-24T00:01", whole, true},
      {"a row cut before its line end", whole + "2026-12-24T00:01:00Z,99000,742.5,990.0,194.3,20.0", whole, true},
      {"Windows' line ends, cut", whole + "2026-12-24T00:01:00Z,990\r", whole, true},
      {"a spreadsheet's row, cut", "2026-12-24T00:00:00Z,99000,742.5,990,194.3,20\r\n2026-12-24T00:01:00Z,99",
       "2026-12-24T00:00:00Z,99000,742.5,990,194.3,20\r\n", true},
      {"the first row, cut", "2026-12-24T00:00:00Z", "", true},
      {"a line of a row's length", whole + longest, whole, true},
      // Too long to be a row, ever: closed, and nothing is lost.
      {"a line longer than any row", whole + longer, whole + longer + "\n", false},
      {"a very long line", whole + std::string(100000, 'x'), whole + std::string(100000, 'x') + "\n", false},
  };
  for (const auto& c : cases) {
    Write(header + c.before);
    CsvLog log;
    Failure why;
    ASSERT_EQ(OpenCsvLog(path, log, why), LogOpen::Opened) << c.name << ": " << FailureText(why);
    EXPECT_EQ(Contents(), header + c.before) << c.name << ": opening alone changes nothing";
    QueueCsvRow(log, 1798160700, row);
    const LogFlush flush = FlushCsvLog(log, 0);
    EXPECT_EQ(flush.Written, 1u) << c.name << ": " << FailureText(flush.Why);
    EXPECT_EQ(flush.CutLineDropped, c.dropped) << c.name;
    CloseCsvLog(log);
    EXPECT_EQ(Contents(), header + c.after + row) << c.name;
  }
}

// Another writer that dies half-way through its row, while this one has the
// file open: this one's next row does not join it.
TEST_F(CsvLogFile, ARowCutByAnotherWriterIsDroppedBeforeTheNextRow) {
  Write(header);
  CsvLog log;
  Failure why;
  ASSERT_EQ(OpenCsvLog(path, log, why), LogOpen::Opened) << FailureText(why);
  QueueCsvRow(log, 1798160700, row);
  ASSERT_EQ(FlushCsvLog(log, 0).Written, 1u);
  const FileHandle other = OpenAppendFile(path, why);
  ASSERT_NE(other, NoFile) << FailureText(why);
  ASSERT_TRUE(AppendToFile(other, "2026-12-25T01:05:30Z,100100,750.8,1001.0,102.5,2", why)) << FailureText(why);
  CloseFile(other);
  QueueCsvRow(log, 1798160760, row);
  const LogFlush flush = FlushCsvLog(log, 1000);
  EXPECT_EQ(flush.Written, 1u) << FailureText(flush.Why);
  EXPECT_TRUE(flush.CutLineDropped);
  CloseCsvLog(log);
  EXPECT_EQ(Contents(), header + row + row);
}

TEST_F(CsvLogFile, AHeaderASpreadsheetPaddedIsOurs) {
  Write("time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c,,\r\n");
  bool opened = false;
  AppendOneRow(opened);
  EXPECT_TRUE(opened);
  EXPECT_EQ(Contents(), "time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c,,\r\n" + row);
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
      {"time,pressure_pa,pressure_mmhg,pressure_hpa,altitude_m,temperature_c,,x\n", "...\", not"},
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
    Failure why;
    EXPECT_EQ(OpenCsvLog(path, log, why), LogOpen::Foreign) << other.Content;
    EXPECT_NE(FailureText(why).find("not a log of this program: "), std::string::npos) << FailureText(why);
    EXPECT_NE(FailureText(why).find(other.Says), std::string::npos) << FailureText(why);
    EXPECT_EQ(Contents(), other.Content);
  }
}

TEST_F(CsvLogFile, AFolderIsNoLogFileAndIsNeverWritten) {
  std::filesystem::create_directory(path);
  CsvLog log;
  Failure why;
  EXPECT_EQ(OpenCsvLog(path, log, why), LogOpen::Foreign);
  EXPECT_EQ(FailureText(why), "it is a folder, not a log file");
  EXPECT_EQ(log.File, NoFile);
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
  Failure why;
  ASSERT_EQ(OpenCsvLog(path, log, why), LogOpen::Opened) << FailureText(why);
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
    Failure why;
    ASSERT_EQ(OpenCsvLog(path, log, why), LogOpen::Opened) << FailureText(why);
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
    EXPECT_EQ(flush.Change, LogFlush::None) << FailureText(flush.Why);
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
  Failure why;
  ASSERT_EQ(OpenCsvLog(path, log, why), LogOpen::Opened) << FailureText(why);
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
  Failure why;
  ASSERT_EQ(OpenCsvLog(inside, log, why), LogOpen::Opened) << FailureText(why);
  CloseCsvLog(log);
  std::filesystem::remove_all(folder);

  Queue(log, 0);
  const LogFlush failed = FlushCsvLog(log, 1000);
  EXPECT_EQ(failed.Change, LogFlush::Failed);
  // The folder has gone: the system says so, in its own words.
  EXPECT_FALSE(failed.Why.System.empty()) << FailureText(failed.Why);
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

static_assert(!std::is_copy_constructible_v<CsvLog> && !std::is_copy_assignable_v<CsvLog>);
static_assert(std::is_nothrow_move_constructible_v<CsvLog> && std::is_nothrow_move_assignable_v<CsvLog>);

TEST_F(CsvLogWriter, TheLogOwnsItsFileAndClosesItOnce) {
  Failure why;
  FileHandle file = NoFile;
  {
    CsvLog moved;
    {
      CsvLog log;
      ASSERT_EQ(OpenCsvLog(path, log, why), LogOpen::Opened) << FailureText(why);
      file = log.File;
      CsvLog between(std::move(log));
      EXPECT_EQ(log.File, NoFile);
      moved = std::move(between);
      EXPECT_EQ(between.File, NoFile);
    }
    // The logs it passed through are gone; the file is still open here.
    ASSERT_EQ(moved.File, file);
    Queue(moved, 0);
    const LogFlush flush = FlushCsvLog(moved, 0);
    EXPECT_EQ(flush.Change, LogFlush::None) << FailureText(flush.Why);
    EXPECT_EQ(flush.Written, 1u);
    EXPECT_GE(FileSize(file), 0);
  }
  // Nothing was opened since, so the handle is not yet anyone else's.
  EXPECT_EQ(FileSize(file), -1) << "the file is still open after its log went";
  EXPECT_EQ(Contents(), header + RowAt(0));
}

TEST_F(CsvLogWriter, TheLastTryBeforeClosingIsMadeAtOnce) {
  const std::string folder = path + ".d", inside = folder + "/log.csv";
  CsvLog log;
  log.Path = inside;  // its folder is not there yet
  Queue(log, 0);
  EXPECT_EQ(FlushCsvLog(log, 1000).Change, LogFlush::Failed);
  std::filesystem::create_directory(folder);
  Queue(log, 1);
  // Within the retry's pause an ordinary flush waits; the one before closing does not.
  EXPECT_EQ(FlushCsvLog(log, 2000).Written, 0u);
  const LogFlush last = FlushCsvLogBeforeClosing(log, 2000);
  EXPECT_EQ(last.Change, LogFlush::Resumed);
  EXPECT_EQ(last.Written, 2u);
  EXPECT_TRUE(log.Pending.empty());
  CloseCsvLog(log);
  EXPECT_EQ(Read(inside), header + RowAt(0) + RowAt(1));
}

TEST_F(CsvLogWriter, WrittenRowsAreSyncedOnceTheFirstHasWaitedAMinute) {
  CsvLog log;
  Failure why;
  ASSERT_EQ(OpenCsvLog(path, log, why), LogOpen::Opened) << FailureText(why);
  SyncCsvLogWhenDue(log, 100000);
  EXPECT_FALSE(log.Unsynced) << "nothing written, nothing to sync";
  Queue(log, 0);
  FlushCsvLog(log, 1000);
  Queue(log, 1);
  FlushCsvLog(log, 30000);  // the later row does not put the sync off
  SyncCsvLogWhenDue(log, 60999);
  EXPECT_TRUE(log.Unsynced);
  SyncCsvLogWhenDue(log, 61000);
  EXPECT_FALSE(log.Unsynced);
  EXPECT_EQ(log.WriteFailures, 0u);
  CloseCsvLog(log);
  EXPECT_EQ(Contents(), header + RowAt(0) + RowAt(1));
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
        Failure why;
        if (OpenCsvLog(path, log, why) != LogOpen::Opened) {
          ADD_FAILURE() << FailureText(why);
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
  Failure why;
  const FileHandle other = OpenAppendFile(path, why);
  ASSERT_NE(other, NoFile) << FailureText(why);
  ASSERT_TRUE(LockLogWriters(other));
  CsvLog log;
  EXPECT_EQ(OpenCsvLog(path, log, why), LogOpen::Failed);
  EXPECT_NE(FailureText(why).find("lock"), std::string::npos) << FailureText(why);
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
  Failure why;
  ASSERT_EQ(OpenCsvLog(path, log, why), LogOpen::Opened) << FailureText(why);
  CloseCsvLog(log);
  const std::wstring wide = std::filesystem::path(path).wstring();

  HANDLE held = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Queue(log, 0);
  const LogFlush failed = FlushCsvLog(log, 0);
  EXPECT_EQ(failed.Change, LogFlush::Failed);
  EXPECT_FALSE(failed.Why.System.empty()) << FailureText(failed.Why);  // a sharing violation, in the system's words
  CloseHandle(held);
  EXPECT_EQ(FlushCsvLog(log, CsvLogRetryMs).Change, LogFlush::Resumed);

  CloseCsvLog(log);
  EXPECT_EQ(Contents(), header + RowAt(0));
}
#endif

}  // namespace
