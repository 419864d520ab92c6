// A log drawn into a picture file without the reader: the messages go to
// whoever asked, in their words, and nowhere else.
#include "barograph/plot_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barograph/png_writer.h"
#include "tests/log/log_test_support.h"

namespace {

using namespace plot_test;

std::vector<std::string> Said;
void Collect(const std::string& message) { Said.push_back(message); }

struct DrawCase {
  const char* Name;
  const char* LogText;  // null: no log file at all
  const char* Picture;  // in the test's folder; a missing folder cannot be written
  int Code;
  // How the one message starts: these words, the path of the log or of the
  // picture, these words. Null for no message.
  const char* Before;
  bool NamesPicture;
  const char* After;
};

class PlotFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTimeZone("UTC0");
    saved_ = PlotClock;
    PlotClock = TestClock;
    Said.clear();
  }
  void TearDown() override { PlotClock = saved_; }

 private:
  std::int64_t (*saved_)() = nullptr;
};

TEST_F(PlotFileTest, TellsTheCallerWhatHappenedInItsOwnWords) {
  const std::string rows =
      std::string(Header) + Row(Later - 7200, 100000) + Row(Later - 3600, 100100) + Row(Later, 100200);
  const std::string header = Header;
  const DrawCase cases[] = {
      {"a log of rows", rows.c_str(), "plot.svg", PlotDrawn, nullptr, false, nullptr},
      {"a log of no rows", header.c_str(), "plot.svg", PlotDrawn, "", false, " has no readings; the plot is empty"},
      {"another program's file", "name,value\nx,1\n", "plot.svg", PlotLogUnreadable, "", false,
       " is not a barometer log: "},
      {"no log", nullptr, "plot.svg", PlotLogUnreadable, "cannot open ", false, ": "},
      {"a picture in no folder", rows.c_str(), "missing/plot.svg", PlotCannotWrite, "cannot write ", true, ": "},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string log = c.LogText ? dir.File("log.csv", c.LogText) : dir.Path("log.csv");
    const std::string picture = dir.Path(c.Picture);
    Said.clear();
    PlotRequest r;
    r.Log = log.c_str();
    r.Output = picture.c_str();
    r.Options.Hours = 3;
    r.Say = Collect;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(DrawPlot(r), c.Code);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "only the caller says anything";
    if (c.Code == PlotDrawn) {
      EXPECT_EQ(ReadFile(picture).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
    }
    if (!c.Before) {
      EXPECT_TRUE(Said.empty()) << Said[0];
      continue;
    }
    // One sentence, with no program's name in front and no newline after.
    ASSERT_EQ(Said.size(), 1u);
    const std::string start = c.Before + (c.NamesPicture ? picture : log) + c.After;
    EXPECT_EQ(Said[0].rfind(start, 0), 0u) << Said[0];
    EXPECT_EQ(Said[0].find('\n'), std::string::npos) << Said[0];
  }
}

TEST_F(PlotFileTest, WithNoOneToTellNothingIsSaid) {
  TempDir dir;
  const std::string log = dir.Path("missing.csv"), picture = dir.Path("plot.svg");
  PlotRequest r;
  r.Log = log.c_str();
  r.Output = picture.c_str();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(DrawPlot(r), PlotLogUnreadable);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(PlotFileTest, APngRequestGivesAPng) {
  // Both platforms' builds paint PNG: cairo on Linux, WIC on Windows.
  ASSERT_TRUE(PngOutputOffered());
  TempDir dir;
  const std::string log = dir.File("log.csv", std::string(Header) + Row(Later - 60, 100000) + Row(Later, 100010));
  const std::string picture = dir.Path("plot.png");
  PlotRequest r;
  r.Log = log.c_str();
  r.Output = picture.c_str();
  r.Png = true;
  r.Say = Collect;
  ASSERT_EQ(DrawPlot(r), PlotDrawn);
  EXPECT_EQ(ReadFile(picture).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
