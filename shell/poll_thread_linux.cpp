#include "shell/poll_thread_linux.h"

#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <atomic>
#include <cerrno>

#include <FL/Fl.H>

#include "monitor/poll.h"

namespace {

constexpr long NanosPerSecond = 1000000000L;
constexpr long PeriodNanos = static_cast<long>(PollIntervalMs) * 1000000L;

// Posted once, by the stop: it ends the sleep at once. A semaphore and not
// a condition variable, whose mutex taken back after a timeout costs a
// system call on its release every poll.
sem_t StopPosted;
std::atomic<bool> StopWanted{false};
bool Running = false;
pthread_t Thread{};
bool (*AfterPoll)() = nullptr;
void (*Show)(void*) = nullptr;
thread_local bool IsPollThread = false;

// The kernel's tick of the monotonic clock: read without a system call on
// every machine, also where the precise time source needs one (a virtual
// machine without a stable TSC). Enough to place a poll a second on.
timespec CoarseNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return t;
}

timespec PeriodAfter(timespec t) {
  t.tv_nsec += PeriodNanos % NanosPerSecond;
  t.tv_sec += PeriodNanos / NanosPerSecond + t.tv_nsec / NanosPerSecond;
  t.tv_nsec %= NanosPerSecond;
  return t;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A poll that overran its period (a barometer that never answers holds a
// read for seconds) is followed by a full period from its end, not by
// another poll at once: the window is drawn again before the next one.
bool Overran(const timespec& started) { return !Before(CoarseNow(), PeriodAfter(started)); }

// Sleeps until `due` or a stop; false on a stop. The wait is on the same
// clock the times are read from, and nothing else is read to make it.
bool SleepUntil(const timespec& due) {
  while (!StopWanted.load()) {
    if (sem_clockwait(&StopPosted, CLOCK_MONOTONIC, &due) == 0) break;
    if (errno == ETIMEDOUT) break;
    // Only a signal should get here; anything else sleeps out the period
    // instead of polling without a pause.
    if (errno != EINTR) clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
  }
  return !StopWanted.load();
}

void* RunPolls(void*) {
  IsPollThread = true;
  timespec due = PeriodAfter(CoarseNow());
  while (SleepUntil(due)) {
    Fl::lock();
    // The window may have asked for the stop while this waited for the lock.
    if (StopWanted.load()) {
      Fl::unlock();
      break;
    }
    const timespec started = CoarseNow();
    PollDevice();
    const bool wake = AfterPoll();
    Fl::unlock();
    if (wake) Fl::awake(Show, nullptr);
    due = PeriodAfter(Overran(started) ? CoarseNow() : due);
  }
  return nullptr;
}

constexpr double PeriodSeconds = PollIntervalMs / 1000.0;

// Without a thread: runs inside FLTK's event dispatch, so polls never
// overlap. Re-arming from the tick's own due time keeps the period; FLTK
// runs an overdue timer before the X events that came meanwhile, so an
// overrun is followed by a full period from its end here too.
void OnPollTimer(void*) {
  const timespec started = CoarseNow();
  PollDevice();
  if (Overran(started)) {
    Fl::add_timeout(PeriodSeconds, OnPollTimer);
  } else {
    Fl::repeat_timeout(PeriodSeconds, OnPollTimer);
  }
}

bool StartPollThread() {
  if (sem_init(&StopPosted, 0, 0) != 0) return false;
  Running = pthread_create(&Thread, nullptr, RunPolls, nullptr) == 0;
  if (!Running) sem_destroy(&StopPosted);
  return Running;
}

}  // namespace

void ReadyFltkThreads() {
  static const int ready = Fl::lock();
  (void)ready;
}

void StartPolling(bool (*afterPoll)(), void (*show)(void*)) {
  AfterPoll = afterPoll;
  Show = show;
  StopWanted = false;
  ReadyFltkThreads();
  if (!StartPollThread()) Fl::add_timeout(PeriodSeconds, OnPollTimer);
}

void StopPolling() {
  if (!Running) {
    Fl::remove_timeout(OnPollTimer);
    return;
  }
  StopWanted = true;
  sem_post(&StopPosted);
  // The poll may be waiting for the lock this thread holds.
  Fl::unlock();
  pthread_join(Thread, nullptr);
  Fl::lock();
  sem_destroy(&StopPosted);
  Running = false;
}

bool OnPollThread() { return IsPollThread; }
