#pragma once
// The window's poll on a thread of its own. Each second it takes FLTK's lock,
// runs PollDevice and lets go; the window's thread sleeps in FLTK's wait
// meanwhile and is woken only when the poll has something new to show, so
// a second with nothing new costs the read and no wake of the toolkit.

// Sets up FLTK's lock on the window's thread, once whoever asks first:
// Fl::awake wakes the event loop only after that, and a second Fl::lock
// there would keep the lock held through the wait, shutting every other
// thread out.
void ReadyFltkThreads();

// Starts the poll: the first one period from now, each holding FLTK's lock,
// so a poll never runs beside the window's own code. After each poll, still
// under the lock, `afterPoll` says whether the window's thread has something
// to show; if so `show` is run there. Where no thread can be had, FLTK's
// timer polls on the window's thread instead, and the poll there shows what
// it has itself.
void StartPolling(bool (*afterPoll)(), void (*show)(void*));
// Ends the poll and waits for one under way. From the window's thread, which
// holds FLTK's lock.
void StopPolling();
// Whether the caller is the poll thread.
bool OnPollThread();
