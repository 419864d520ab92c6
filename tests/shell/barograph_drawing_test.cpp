// The window's barograph is drawn away from the window's thread, one drawing
// at a time, and its end is told to the window once.
#include "shell/barograph_drawing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A drawing step that holds until the test lets it go, so the test sees a
// drawing under way; it gives up after a while, so a drawing run on the
// caller's thread fails the test instead of hanging it.
std::mutex Lock;
std::condition_variable Changed;
bool LetGo = false;
bool Succeeds = true;
std::atomic<int> Drawings{0};
std::atomic<int> Finishes{0};
std::thread::id DrawnOn;
std::thread::id FinishedOn;

bool HeldDrawing(const BarographRequest& request) {
  EXPECT_EQ(request.Log, "/logs/b.csv");
  EXPECT_EQ(request.Picture, "/run/user/1000/barograph.png");
  EXPECT_EQ(request.Elevation, "300");
  ++Drawings;
  std::unique_lock<std::mutex> hold(Lock);
  DrawnOn = std::this_thread::get_id();
  const bool released = Changed.wait_for(hold, std::chrono::seconds(10), [] { return LetGo; });
  return released && Succeeds;
}

void Finished() {
  const std::lock_guard<std::mutex> hold(Lock);
  FinishedOn = std::this_thread::get_id();
  ++Finishes;
  Changed.notify_all();
}

void Release() {
  const std::lock_guard<std::mutex> hold(Lock);
  LetGo = true;
  Changed.notify_all();
}

bool WaitForFinishes(int count) {
  std::unique_lock<std::mutex> hold(Lock);
  return Changed.wait_for(hold, std::chrono::seconds(10), [&] { return Finishes.load() >= count; });
}

class BarographDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    LetGo = false;
    Succeeds = true;
    Drawings = 0;
    Finishes = 0;
    SetBarographDrawer(HeldDrawing);
  }
  void TearDown() override {
    Release();
    StopBarographDrawing();
    while (TakeBarographOutcome() != BarographOutcome::None) {
    }
    SetBarographDrawer(nullptr);
  }
};

const BarographRequest Request = {"/logs/b.csv", "/run/user/1000/barograph.png", "300"};

TEST_F(BarographDrawing, RunsAwayFromTheCallerAndOneAtATime) {
  ASSERT_TRUE(StartBarographDrawing(Request, Finished));
  // The caller is back while the drawing still holds: it never waited for it.
  EXPECT_EQ(TakeBarographOutcome(), BarographOutcome::Drawing);
  // A second request meanwhile is ignored, not a second drawing.
  EXPECT_FALSE(StartBarographDrawing(Request, Finished));
  EXPECT_EQ(Finishes.load(), 0);

  Release();
  ASSERT_TRUE(WaitForFinishes(1));
  EXPECT_NE(DrawnOn, std::this_thread::get_id());
  EXPECT_EQ(FinishedOn, DrawnOn) << "the end is told from the drawing's thread";
  // Taken once, then there is nothing more to take.
  EXPECT_EQ(TakeBarographOutcome(), BarographOutcome::Drawn);
  EXPECT_EQ(TakeBarographOutcome(), BarographOutcome::None);
  EXPECT_EQ(Drawings.load(), 1);
}

TEST_F(BarographDrawing, AFailedDrawingIsToldAndTheNextOneStarts) {
  Succeeds = false;
  Release();
  ASSERT_TRUE(StartBarographDrawing(Request, Finished));
  ASSERT_TRUE(WaitForFinishes(1));
  EXPECT_EQ(TakeBarographOutcome(), BarographOutcome::Failed);

  Succeeds = true;
  ASSERT_TRUE(StartBarographDrawing(Request, Finished));
  ASSERT_TRUE(WaitForFinishes(2));
  EXPECT_EQ(TakeBarographOutcome(), BarographOutcome::Drawn);
  EXPECT_EQ(Drawings.load(), 2);
}

TEST_F(BarographDrawing, StoppingWaitsForTheDrawingUnderWay) {
  ASSERT_TRUE(StartBarographDrawing(Request, nullptr));
  std::thread releaser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Release();
  });
  StopBarographDrawing();
  // The drawing ended before the stop came back, let go rather than given up on.
  EXPECT_EQ(TakeBarographOutcome(), BarographOutcome::Drawn);
  releaser.join();
}

}  // namespace
