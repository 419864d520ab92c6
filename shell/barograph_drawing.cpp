#include "shell/barograph_drawing.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "shell/window_history.h"

namespace {

bool DrawWithPlot(const BarographRequest& r) { return WriteBarograph(r.Log, r.Picture, r.Elevation); }

BarographDrawer Drawer = DrawWithPlot;

// A drawing's thread is joined, at the latest when the program ends.
struct JoinedThread {
  std::thread Thread;
  ~JoinedThread() {
    if (Thread.joinable()) Thread.join();
  }
};
JoinedThread Worker;
// Written by the drawing's thread when it ends, taken by the window's.
std::atomic<BarographOutcome> Outcome{BarographOutcome::None};

}  // namespace

bool StartBarographDrawing(const BarographRequest& request, BarographFinished finished) {
  if (Outcome.load() == BarographOutcome::Drawing) return false;
  // The last drawing has ended: its thread only has to be let go.
  if (Worker.Thread.joinable()) Worker.Thread.join();
  Outcome = BarographOutcome::Drawing;
  try {
    Worker.Thread = std::thread([request, finished, drawer = Drawer] {
      Outcome = drawer(request) ? BarographOutcome::Drawn : BarographOutcome::Failed;
      if (finished) finished();
    });
  } catch (const std::system_error&) {
    // Under a process limit: no picture, and the window goes on.
    Outcome = BarographOutcome::None;
    return false;
  }
  return true;
}

BarographOutcome TakeBarographOutcome() {
  BarographOutcome now = Outcome.load();
  if (now == BarographOutcome::Drawing) return now;
  // Only this thread takes; the worker writes only while Drawing.
  Outcome = BarographOutcome::None;
  return now;
}

void StopBarographDrawing() {
  if (Worker.Thread.joinable()) Worker.Thread.join();
}

void SetBarographDrawer(BarographDrawer drawer) { Drawer = drawer ? drawer : DrawWithPlot; }
