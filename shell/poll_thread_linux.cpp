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
    // The next poll keeps the period; one that overran it (a barometer that
    // never answers holds a read for seconds) is followed by a full period
    // from its end, so the window is not polled again at once.
    const timespec ended = CoarseNow();
    due = Before(ended, PeriodAfter(started)) ? PeriodAfter(due) : PeriodAfter(ended);
  }
  return nullptr;
}

}  // namespace

void ReadyFltkThreads() {
  static const int ready = Fl::lock();
  (void)ready;
}

bool StartPollThread(bool (*afterPoll)(), void (*show)(void*)) {
  if (Running || !afterPoll || !show) return false;
  ReadyFltkThreads();
  AfterPoll = afterPoll;
  Show = show;
  StopWanted = false;
  if (sem_init(&StopPosted, 0, 0) != 0) return false;
  Running = pthread_create(&Thread, nullptr, RunPolls, nullptr) == 0;
  if (!Running) sem_destroy(&StopPosted);
  return Running;
}

void StopPollThread() {
  if (!Running) return;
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
