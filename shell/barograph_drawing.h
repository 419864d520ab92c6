#pragma once
// The window's barograph is drawn on a thread of its own: reading a long log
// takes seconds, and meanwhile the poll must go on showing and logging every
// reading. One drawing at a time; a request while one is under way is
// ignored.
// Threads: StartBarographDrawing, TakeBarographOutcome, StopBarographDrawing
// and SetBarographDrawer are the window's thread's; the drawer and the
// finished call run on the drawing's thread.
#include <string>

// What a drawing needs: all UTF-8, as WriteBarograph takes them.
struct BarographRequest {
  std::string Log;
  std::string Picture;
  std::string Elevation;
};

// The drawing step itself, WriteBarograph unless a test puts another in;
// true when the picture was written. Runs on the drawing's thread.
using BarographDrawer = bool (*)(const BarographRequest& request);
// Called on the drawing's thread once the picture is written or has failed:
// it only tells the window's thread, which then takes the outcome.
using BarographFinished = void (*)();

enum class BarographOutcome {
  None,     // nothing drawn since the last take
  Drawing,  // under way
  Drawn,
  Failed,
};

// Starts a drawing; false when one is under way or no thread can be had.
bool StartBarographDrawing(const BarographRequest& request, BarographFinished finished);
// The outcome for the window's thread: Drawn or Failed once for each
// drawing that ended, then None.
BarographOutcome TakeBarographOutcome();
// Waits for a drawing under way to end; at shutdown, before the log closes.
void StopBarographDrawing();
// For tests: puts in another drawing step; nullptr puts WriteBarograph back.
void SetBarographDrawer(BarographDrawer drawer);
